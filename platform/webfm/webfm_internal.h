// State and helpers shared by the web file manager layer's operations.
#ifndef PLATFORM_WEBFM_INTERNAL_H
#define PLATFORM_WEBFM_INTERNAL_H

#include <string>

#include "tavosdk/share.h"

namespace tavo::webfm {

// The current user: the user of the last request object made in this
// process ("" when none).
std::string &CurrentUser();

// The resolved-or-not folder of the share of the last successful path
// translation ("" when none).
std::string &LastShareRoot();

// The share named name (any letter case) from the share database, in
// *share (a block from the library, null or grown). Returns 1 when found,
// 0 when there is no such share (ERR_SHARE_NOT_FOUND), -1 when the
// database could not be read (its code in the error state).
[[nodiscard]] int FindShare(const std::string &name, TAVOSHARE **share);

// The share name of a share path "/<share>[/<rest>]" and the rest (with
// its leading '/', or empty). False for a path that is not of that form.
[[nodiscard]] bool SplitSharePath(const char *path, std::string *share, std::string *rest);

}  // namespace tavo::webfm

#endif

// Share paths: translated to the share's folder on its volume, and checked
// to stay inside that folder.
#define TAVO_MODULE "webfm_full_path"
#include "tavo/error.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/webfm.h"
#include "tavosdk/share.h"
#include "webfm_internal.h"

namespace tavo::webfm {

// Process-wide, and set only by a successful WfmLibTransFullPath. WfmCheckPath compares against
// whichever share was translated last, so each check must follow its own translation.
std::string &LastShareRoot() {
  static std::string root;
  return root;
}

namespace {

// The path with every link followed, or "" with the error code set.
std::string Resolve(const char *path) {
  char buf[PATH_MAX];
  if (::realpath(path, buf) != nullptr) return buf;
  // realpath's errno is mapped to the codes that WfmCheckPath promises.
  if (errno == ENOENT || errno == ENOTDIR)
    TAVO_ERR(ERR_NO_SUCH_FILE);
  else if (errno == EACCES)
    TAVO_ERR(ERR_ACCESS_DENIED);
  else
    TAVO_ERR(ERR_FAILED);
  return std::string();
}

}  // namespace
}  // namespace tavo::webfm

int WfmLibTransFullPath(const char *path, char *buf, int size) {
  using namespace tavo::webfm;
  std::string share_name, rest;
  if (buf == nullptr || size <= 0 || !SplitSharePath(path, &share_name, &rest)) {
    TAVO_ERR(ERR_BAD_PARAMETER);
    return -1;
  }
  TAVOSHARE *share = nullptr;
  const int found = FindShare(share_name, &share);
  // When found is -1, the share database's code is left in place; when it is 0, FindShare has
  // already set ERR_SHARE_NOT_FOUND.
  if (found <= 0) {
    TAVOShareFree(share);
    return -1;
  }
  const std::string root = share->szPath;
  TAVOShareFree(share);
  // rest keeps its leading slash: "/docs/a/b" with the share path "/vol1/docs" gives
  // "/vol1/docs/a/b".
  const std::string full = root + rest;
  if (full.size() + 1 > static_cast<size_t>(size)) {
    TAVO_ERR(ERR_BUFFER_TOO_SMALL);
    return -1;
  }
  std::memcpy(buf, full.c_str(), full.size() + 1);
  // The root is remembered only after buf is filled, so a failed translation leaves the previous
  // root in place.
  LastShareRoot() = root;
  return 0;
}

int WfmCheckPath(const char *full_path) {
  using namespace tavo::webfm;
  if (full_path == nullptr || *full_path == '\0' || LastShareRoot().empty()) {
    TAVO_ERR(ERR_ACCESS_DENIED);
    return -1;
  }
  std::string_view rest = full_path;
  while (!rest.empty()) {
    size_t slash = rest.find('/');
    // Only a component that is exactly ".." matches: "/a/../b" is refused, while "a..b" and "..."
    // pass.
    if (rest.substr(0, slash) == "..") {
      TAVO_ERR(ERR_ACCESS_DENIED);
      return -1;
    }
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
  }
  // The share's own path is resolved too, so that when it goes through a link the comparison still
  // uses real paths.
  const std::string root = Resolve(LastShareRoot().c_str());
  if (root.empty()) return -1;
  const std::string resolved = Resolve(full_path);
  if (resolved.empty()) return -1;
  // The byte after the prefix must be '/', so the root "/vol1/docs" does not accept "/vol1/docs2";
  // a root of "/" accepts every path.
  const bool inside = resolved == root || (resolved.compare(0, root.size(), root) == 0 &&
                                           (root == "/" || resolved[root.size()] == '/'));
  if (!inside) {
    TAVO_ERR(ERR_ACCESS_DENIED);
    return -1;
  }
  return 0;
}

// The share database and smb.conf ("/usr/tavo/etc/smb.conf"): the unit's
// shared folders and its file-sharing settings. Failures return the value
// each function names and leave a code in the error state (tavosdk/base.h).
#ifndef TAVOSDK_SHARE_H
#define TAVOSDK_SHARE_H

#include "tavosdk/base.h"

TAVOSDK_API_BEGIN
#ifdef __cplusplus
extern "C" {
#endif

// Reads the [global] section of smb.conf and copies into buf (size bytes,
// cleared first; at most size - 1 bytes of the value, then a NUL) the
// domain's realm when "security" is "ads", the workgroup ("workgroup")
// otherwise. *is_domain (when given) becomes 1 when "security" is "domain"
// or "ads", else 0. Returns 0, or -1: ERR_BAD_PARAMETER (null buf, size
// below 1), the codes of TLIBFileGetSection (a missing file:
// ERR_OPEN_FAILED), ERR_NOT_FOUND (no "security" key, or no "realm" /
// "workgroup" key where it is needed).
TAVO_MUST_CHECK int TAVOSmbWorkgroupGet(char *buf, int size, int *is_domain);

#ifdef __cplusplus
}
#endif
TAVOSDK_API_END

#endif

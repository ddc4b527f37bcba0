// The workgroup (or realm) and the domain membership the unit's smb.conf
// declares in its [global] section.
#define TAVO_MODULE "wins_query1"
#include "tavo/error.h"

#include <cstring>
#include <new>

#include "tavo/smb_conf.h"
#include "tavo/syslog.h"
#include "tavosdk/conffile.h"
#include "tavosdk/share.h"
#include "tavosdk/szlist.h"

namespace tavo {

// Reads the [global] section of smb.conf and fills out only when security and the name it requires
// are both present. Returns 0 on success and -1 otherwise.
int ReadSmbGlobal(SmbGlobal *out) {
  TLIBSZHASH *hash = TLIBSzHashAlloc(1024);
  if (hash == nullptr) return -1;
  struct HashOwner {
    TLIBSZHASH **hash;
    // The section read is given the hash's address, so the owner frees whatever the pointer holds
    // on return.
    ~HashOwner() { TLIBSzHashFree(*hash); }
  } owner{&hash};
  if (TLIBFileGetSection(kSmbConfPath, "global", &hash) < 0) {
    SysLog(LOG_ERR, "TLIBFileGetSection failed [%X]!!", static_cast<unsigned>(TLIBErrGet()));
    return -1;
  }
  const char *security = SzTLIBSzHashGetValue(hash, "security");
  if (security == nullptr) {
    SysLog(LOG_ERR, "key [security] not found or error!!");
    TAVO_ERR(ERR_NOT_FOUND);
    return -1;
  }
  // security "ads" takes its name from realm; any other value takes it from workgroup. Membership
  // is true for ads and for domain, by exact match.
  const bool ads = std::strcmp(security, "ads") == 0;
  const char *key = ads ? "realm" : "workgroup";
  const char *name = SzTLIBSzHashGetValue(hash, key);
  if (name == nullptr) {
    SysLog(LOG_ERR, "key [%s] not found or error!!", key);
    TAVO_ERR(ERR_NOT_FOUND);
    return -1;
  }
  out->security = security;
  out->name = name;
  out->domain = ads || std::strcmp(security, "domain") == 0;
  return 0;
}

}  // namespace tavo

// Fills buf with the workgroup or realm name and sets *is_domain to 1 or 0 when it is given.
// Returns -1, leaving buf untouched, when the section cannot be read.
extern "C" int TAVOSmbWorkgroupGet(char *buf, int size, int *is_domain) {
  if (buf == nullptr || size < 1) {
    TAVO_ERR(ERR_BAD_PARAMETER);
    return -1;
  }
  tavo::SmbGlobal global;
  try {
    if (tavo::ReadSmbGlobal(&global) < 0) return -1;
  } catch (const std::bad_alloc &) {
    TAVO_ERR(ERR_OUT_OF_MEMORY);
    return -1;
  }
  // Zeroing buf first and copying at most size - 1 bytes always leaves a NUL-terminated result. A
  // longer name is cut: "WORKGROUP" with a size of 4 gives "WOR".
  std::memset(buf, 0, static_cast<std::size_t>(size));
  global.name.copy(buf, static_cast<std::size_t>(size) - 1);
  if (is_domain != nullptr) *is_domain = global.domain ? 1 : 0;
  return 0;
}

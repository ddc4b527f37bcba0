// The user block: one heap block holding the record's header and its six
// strings; and whether the unit supports the guest account.
#define TAVO_MODULE "user_alloc"
#include "tavo/error.h"

#include <climits>
#include <cstdint>
#include <cstring>

#include "tavo/user_db.h"
#include "tavosdk/account.h"
#include "tavosdk/conffile.h"

namespace {

constexpr const char *kDefaultsPath = "/etc.defaults/tavoinfo.conf";

// Whether text lies inside the size bytes at block.
bool Inside(const void *block, uint32_t size, const char *text) {
  const auto begin = reinterpret_cast<uintptr_t>(block);
  const auto at = reinterpret_cast<uintptr_t>(text);
  return at >= begin && at - begin < size;
}

}  // namespace

extern "C" int TAVOUserAlloc(TAVOUSER **puser, const char *name, const char *passwd, int32_t uid, int32_t gid,
                             const char *gecos, const char *home, const char *shell, int32_t expire,
                             const char *email) {
  if (puser == nullptr || name == nullptr || *name == '\0') {
    TAVO_ERR(ERR_BAD_PARAMETER);
    return -1;
  }
  const char *strings[] = {name, passwd, gecos, home, shell, email};
  // A string inside the block would be overwritten (or freed) while the
  // block is rebuilt.
  if (*puser != nullptr) {
    for (const char *s : strings) {
      if (s != nullptr && Inside(*puser, (*puser)->cbAlloc, s)) {
        TAVO_ERR(ERR_BAD_PARAMETER);
        return -1;
      }
    }
  }
  std::size_t need = sizeof(TAVOUSER) + 1;  // header, strings, the final NUL
  for (const char *s : strings) {
    if (s != nullptr && *s != '\0') need += std::strlen(s) + 1;
  }
  if (need > INT_MAX) {
    TAVO_ERR(ERR_BAD_PARAMETER);
    return -1;
  }
  void *block = *puser;
  int alloc = block == nullptr ? 0 : static_cast<int>((*puser)->cbAlloc);
  const int grown = TAVOCheckAndRealloc(&block, &alloc, static_cast<int>(need));
  *puser = static_cast<TAVOUSER *>(block);
  if (grown < 0) return -1;

  char *base = static_cast<char *>(block);
  char *final_nul = base + need - 1;
  *final_nul = '\0';
  char *next = base + sizeof(TAVOUSER);
  char *placed[6];
  for (int i = 0; i < 6; ++i) {
    if (strings[i] == nullptr || *strings[i] == '\0') {
      placed[i] = final_nul;
      continue;
    }
    const std::size_t len = std::strlen(strings[i]) + 1;
    std::memcpy(next, strings[i], len);
    placed[i] = next;
    next += len;
  }
  TAVOUSER *user = *puser;
  user->szName = placed[0];
  user->szPasswd = placed[1];
  user->uid = uid;
  user->gid = gid;
  user->szGecos = placed[2];
  user->szHomeDir = placed[3];
  user->szShell = placed[4];
  user->expire = expire;
  user->szEmail = placed[5];
  user->type = tavo::IsDomainName(user->szName) ? TAVO_USER_DOMAIN : TAVO_USER_LOCAL;
  user->cbAlloc = static_cast<uint32_t>(alloc);
  return 0;
}

extern "C" int TAVOGuestSupportGet(void) {
  // Read once per process: 0 only for exactly "no", 1 otherwise (also for a
  // missing key or file).
  static const int supported = [] {
    char value[16] = {};
    const int got = TLIBFileGetKeyValue(kDefaultsPath, "guestsupport", value, sizeof value, 0);
    return got > 0 && std::strcmp(value, "no") == 0 ? 0 : 1;
  }();
  return supported;
}

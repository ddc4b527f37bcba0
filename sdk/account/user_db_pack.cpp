// A user's /etc/passwd line.
#define TAVO_MODULE "user_db_pack"
#include "tavo/error.h"

#include <climits>
#include <cstdio>

#include "tavosdk/account.h"

// Grows *pbuf to fit and returns the length with its NUL: name u1, uid 1026, gid 100, empty
// description, home /home, shell /bin/sh gives u1:x:1026:100::/home:/bin/sh and returns 29.
extern "C" int TAVOUserDBPack(const TAVOUSER *user, char **pbuf, int *pcap) {
  if (user == nullptr || pbuf == nullptr || pcap == nullptr) {
    TAVO_ERR(ERR_BAD_PARAMETER);
    return -1;
  }
  auto text = [](const char *s) { return s != nullptr ? s : ""; };
  char ids[32];
  std::snprintf(ids, sizeof ids, "%d:%d", user->uid, user->gid);
  const char *const kFormat = "%s:x:%s:%s:%s:%s";
  // A first pass with a null buffer only measures the line.
  const int len = std::snprintf(nullptr, 0, kFormat, text(user->szName), ids, text(user->szGecos),
                                text(user->szHomeDir), text(user->szShell));
  // Refusing INT_MAX keeps len + 1 within an int.
  if (len < 0 || len >= INT_MAX) {
    TAVO_ERR(ERR_BAD_PARAMETER);
    return -1;
  }
  void *block = *pbuf;
  int cap = *pcap;
  // The pointer and capacity are written back before the result is checked, so the caller holds
  // whatever block the call left.
  const int grown = TAVOCheckAndRealloc(&block, &cap, len + 1);
  *pbuf = static_cast<char *>(block);
  *pcap = cap;
  if (grown < 0) return -1;
  std::snprintf(*pbuf, static_cast<std::size_t>(len) + 1, kFormat, text(user->szName), ids,
                text(user->szGecos), text(user->szHomeDir), text(user->szShell));
  return len + 1;
}

// The crypt text of a network-backup password, and which accounts are
// backup accounts.
#define TAVO_MODULE "netbkp_set_server_passwd"
#include "tavo/error.h"

#include <crypt.h>
#include <strings.h>
#include <syslog.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "tavo/syslog.h"
#include "tavosdk/netbkp.h"

namespace {
// The same on every unit; the traditional crypt takes its first two
// characters.
constexpr char kSalt[] = "nB4k";
}  // namespace

extern "C" int TAVONetBkpCryptPass(const char *password, char *out, int size) {
  if (password == nullptr || out == nullptr || size < 1) {
    TAVO_ERR(ERR_BAD_PARAMETER);
    return -1;
  }
  std::memset(out, 0, static_cast<size_t>(size));
  std::unique_ptr<crypt_data> data(new (std::nothrow) crypt_data{});
  const char *text = data ? crypt_r(password, kSalt, data.get()) : nullptr;
  // A failed crypt gives null or a text beginning with "*".
  if (text == nullptr || text[0] == '*') {
    tavo::SysLog(LOG_ERR, "%s(%d): crypt() failed!!", "TAVONetBkpCryptPass", __LINE__);
    TAVO_ERR(ERR_FAILED);
    return -1;
  }
  std::memcpy(out, text, std::min(std::strlen(text), static_cast<size_t>(size) - 1));
  return 0;
}

extern "C" int NetBackupIsBackupUser(const char *name) {
  if (name == nullptr) return 0;
  for (const char *backup : {"root", "admin", "rsync"})
    if (::strcasecmp(name, backup) == 0) return 1;
  return 0;
}

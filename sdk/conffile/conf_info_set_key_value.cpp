// The locked setter of the settings file.
#include "tavo/kv_line.h"
#include "tavo/named_lock.h"
#include "tavosdk/conffile.h"
#include "tavosdk/filelock.h"

#define TAVO_MODULE "conf_info_set_key_value"
#include "tavo/error.h"

namespace {

constexpr const char *kSettingsFile = "/etc/tavoinfo.conf";
constexpr int kLockSeconds = 5;

}  // namespace

extern "C" int TAVOINFOSetKeyValue(const char *key, const char *value) {
  // A key the settings file could not hold as itself is refused before the
  // lock is taken.
  if (key == nullptr || value == nullptr || !tavo::IsWritableKey(key)) {
    TAVO_ERR(ERR_BAD_PARAMETER);
    return -1;
  }
  tavo::NamedLock lock = tavo::NamedLock::Take(TLIB_LOCK_SETTINGS | TLIB_LOCK_EXCLUSIVE_NB, kLockSeconds);
  if (!lock.ok()) return -1;
  int set = TLIBFileSetKeyValue(kSettingsFile, key, value, "%s=\"%s\"\n");
  int unlock = lock.Release();
  return set < 0 || unlock != 0 ? -1 : 0;
}

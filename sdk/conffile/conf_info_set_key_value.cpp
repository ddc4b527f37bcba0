// The locked setter of the settings file.
#include "tavo/kv_line.h"
#include "tavosdk/conffile.h"
#include "tavosdk/filelock.h"

#define TAVO_MODULE "conf_info_set_key_value"
#include "tavo/error.h"

namespace {

constexpr const char *kSettingsFile = "/etc/tavoinfo.conf";
constexpr int kSettingsLock = 0x800;
constexpr int kExclusiveNoWait = 0x6;
constexpr int kLockSeconds = 5;

}  // namespace

extern "C" int TAVOINFOSetKeyValue(const char *key, const char *value) {
  // A key the settings file could not hold as itself is refused before the
  // lock is taken.
  if (key == nullptr || value == nullptr || !tavo::IsWritableKey(key)) {
    TAVO_ERR(ERR_BAD_PARAMETER);
    return -1;
  }
  if (TLIBFileLock(kSettingsLock | kExclusiveNoWait, kLockSeconds) != 0) return -1;
  int set = TLIBFileSetKeyValue(kSettingsFile, key, value, "%s=\"%s\"\n");
  int unlock = TLIBFileUnlock(kSettingsLock);
  return set < 0 || unlock != 0 ? -1 : 0;
}

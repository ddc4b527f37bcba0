// The stored MTU of an interface.
#include <syslog.h>

#include "tavo/named_lock.h"
#include "tavo/net_request.h"
#include "tavo/syslog.h"
#include "tavosdk/conffile.h"
#include "tavosdk/filelock.h"
#include "tavosdk/net.h"

#define TAVO_MODULE "net_conf_set_mtu_value"
#include "tavo/error.h"

namespace {

constexpr const char *kSettingsFile = "/etc/tavoinfo.conf";
constexpr int kLockSeconds = 5;

}  // namespace

extern "C" int TAVONetConfSetMTUValue(const char *value, const char *interface_name) {
  // Refused before the lock: a name whose whole key would not fit (a cut
  // key is another interface's) and a value that is not a decimal number
  // (it is written into the settings file as it is).
  char key[tavo::kMtuKeySize];
  if (!tavo::MtuSettingOk(value, interface_name, key)) {
    TAVO_ERR(ERR_BAD_PARAMETER);
    return -1;
  }
  tavo::NamedLock lock = tavo::NamedLock::Take(TLIB_LOCK_SETTINGS | TLIB_LOCK_EXCLUSIVE_NB, kLockSeconds);
  if (!lock.ok()) {
    tavo::SysLog(LOG_ERR, "%s (%d) Failed to lock tavoinfo(%X)", __func__, __LINE__, TLIBErrGet());
    return -1;
  }
  int result = 0;
  if (TLIBFileSetKeyValue(kSettingsFile, key, value, "%s=\"%s\"\n") < 0) {
    tavo::SysLog(LOG_ERR, "%s (%d) Failed to set MTU value(%X)", __func__, __LINE__, TLIBErrGet());
    result = -1;
  }
  if (lock.Release() != 0) {
    tavo::SysLog(LOG_ERR, "%s (%d) Failed to unlock tavoinfo(%X)", __func__, __LINE__, TLIBErrGet());
    return -1;
  }
  return result;
}

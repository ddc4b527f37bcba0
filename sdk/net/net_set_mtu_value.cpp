// The MTU of an interface, stored and, on a gigabit link, applied.
#include <syslog.h>

#include <chrono>
#include <thread>

#include "tavo/net_request.h"
#include "tavo/syslog.h"
#include "tavosdk/net.h"

#define TAVO_MODULE "net_set_mtu_value"
#include "tavo/error.h"

namespace {

// After an MTU change a gigabit link renegotiates; the caller is given the
// link back only after this long.
constexpr std::chrono::seconds kGigabitSettleTime{5};

}  // namespace

extern "C" int TAVONetSetMTUValue(const char *value, const char *interface_name) {
  // Everything the store would refuse is refused before the live interface
  // is touched, so that a value is never applied without being stored.
  char key[tavo::kMtuKeySize];
  if (!tavo::MtuSettingOk(value, interface_name, key)) {
    TAVO_ERR(ERR_BAD_PARAMETER);
    return -1;
  }
  bool failed = false;
  TAVOETHINFO info{};  // speed 0 stays when the driver has no Ethernet tool query
  if (TAVONetGetEthInfo(&info, interface_name) < 0) {
    tavo::SysLog(LOG_ERR, "%s(%d): Can not get EthInfo(%X).", __func__, __LINE__, TLIBErrGet());
    info.speed = 100;
    failed = true;
  }
  if (info.speed == 1000) {
    if (TAVONetSetMTUEth(value, interface_name) < 0) {
      tavo::SysLog(LOG_ERR, "%s (%d) Failed to ifconfig MTU Value(%X)", __func__, __LINE__, TLIBErrGet());
      failed = true;
    }
    std::this_thread::sleep_for(kGigabitSettleTime);
  }
  if (TAVONetConfSetMTUValue(value, interface_name) < 0) {
    tavo::SysLog(LOG_ERR, "%s (%d) Failed to ifconfig MTU Value(%X)", __func__, __LINE__, TLIBErrGet());
    return -1;
  }
  return failed ? -1 : 0;
}

// The MTU of a live interface.
#include <sys/ioctl.h>
#include <syslog.h>

#include "tavo/net_request.h"
#include "tavo/syslog.h"
#include "tavosdk/net.h"

#define TAVO_MODULE "net_get_mtu_setting"
#include "tavo/error.h"

extern "C" int TAVONetGetMTUSetting(const char *interface_name) {
  if (interface_name == nullptr) {
    tavo::SysLog(LOG_ERR, "%s:%d bad parameter", __func__, __LINE__);
    TAVO_ERR(ERR_BAD_PARAMETER);
    return -1;
  }
  if (!tavo::IfNameFits(interface_name)) {
    tavo::SysLog(LOG_ERR, "%s:%d interface name is too long", __func__, __LINE__);
    TAVO_ERR(ERR_BAD_PARAMETER);
    return -1;
  }
  tavo::UniqueFd sock = tavo::OpenInterfaceSocket();
  if (!sock) {
    TAVO_ERR(ERR_OPEN_FAILED);
    return -1;
  }
  ifreq req = tavo::InterfaceRequest(interface_name);
  if (::ioctl(sock.get(), SIOCGIFMTU, &req) < 0) {
    TAVO_ERR(ERR_DEVICE_IO);
    // A failed query returns 0, not -1, with ERR_DEVICE_IO set. TAVONetGetEthInfo treats any
    // result of 0 or less as failure and sets mtu to -1.
    return 0;
  }
  // This is the kernel's current MTU for the interface, not the value kept in the settings file.
  return req.ifr_mtu;
}

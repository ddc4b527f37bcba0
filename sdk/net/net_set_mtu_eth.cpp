// A new MTU for a live interface.
#include <sys/ioctl.h>

#include "tavo/net_request.h"
#include "tavosdk/net.h"

#define TAVO_MODULE "net_set_mtu_eth"
#include "tavo/error.h"

extern "C" int TAVONetSetMTUEth(const char *value, const char *interface_name) {
  int mtu = 0;
  // The interface is not touched unless the name fits and ParseMtu accepts the whole value.
  if (interface_name == nullptr || !tavo::IfNameFits(interface_name) || !tavo::ParseMtu(value, &mtu)) {
    TAVO_ERR(ERR_BAD_PARAMETER);
    return -1;
  }
  tavo::UniqueFd sock = tavo::OpenInterfaceSocket();
  if (!sock) {
    TAVO_ERR(ERR_OPEN_FAILED);
    return -1;
  }
  ifreq req = tavo::InterfaceRequest(interface_name);
  req.ifr_mtu = mtu;
  // This changes only the live interface. TAVONetSetMTUValue stores the value separately, through
  // TAVONetConfSetMTUValue. Any kernel refusal ends in ERR_DEVICE_IO.
  if (::ioctl(sock.get(), SIOCSIFMTU, &req) < 0) {
    TAVO_ERR(ERR_DEVICE_IO);
    return -1;
  }
  return 0;
}

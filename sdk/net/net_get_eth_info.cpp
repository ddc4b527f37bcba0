// Link speed, duplex and MTU of a live interface.
#include <linux/ethtool.h>
#include <linux/sockios.h>
#include <sys/ioctl.h>

#include <cerrno>

#include "tavo/net_request.h"
#include "tavosdk/net.h"

#define TAVO_MODULE "net_get_eth_info"
#include "tavo/error.h"

namespace {

int32_t SpeedOf(const ethtool_cmd &cmd) {
  switch (ethtool_cmd_speed(&cmd)) {
    case SPEED_10:
      return 10;
    case SPEED_100:
      return 100;
    case SPEED_1000:
      return 1000;
    default:
      return -1;
  }
}

int32_t DuplexOf(const ethtool_cmd &cmd) {
  switch (cmd.duplex) {
    case DUPLEX_HALF:
      return 0;
    case DUPLEX_FULL:
      return 1;
    default:
      return -1;
  }
}

}  // namespace

extern "C" int TAVONetGetEthInfo(TAVOETHINFO *info, const char *interface_name) {
  if (info == nullptr || interface_name == nullptr || !tavo::IfNameFits(interface_name)) {
    TAVO_ERR(ERR_BAD_PARAMETER);
    return -1;
  }
  tavo::UniqueFd sock = tavo::OpenInterfaceSocket();
  if (!sock) {
    TAVO_ERR(ERR_OPEN_FAILED);
    return -1;
  }
  ethtool_cmd cmd{};
  cmd.cmd = ETHTOOL_GSET;
  ifreq req = tavo::InterfaceRequest(interface_name);
  req.ifr_data = reinterpret_cast<char *>(&cmd);
  if (::ioctl(sock.get(), SIOCETHTOOL, &req) == 0) {
    info->speed = SpeedOf(cmd);
    info->duplex = DuplexOf(cmd);
  } else if (errno != EOPNOTSUPP) {
    // A driver without the query keeps speed and duplex as they were; any
    // other refusal (no such interface ...) ends the call.
    TAVO_ERR(ERR_DEVICE_IO);
    return -1;
  }
  int mtu = TAVONetGetMTUSetting(interface_name);
  if (mtu <= 0) {
    info->mtu = -1;
    return -1;
  }
  info->mtu = mtu;
  return 0;
}

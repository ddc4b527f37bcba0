// Network interfaces of the simulated unit for tests: TAP interfaces made
// with ip and given a link speed with ethtool (the kernel then answers the
// Ethernet tool query with it), and the live MTU as ip reports it. Each
// helper runs the tool directly (no shell) and throws std::runtime_error
// when it fails, so a broken fixture fails the test loudly. Only inside a
// unit (tavo::testing::Run refuses elsewhere).
#ifndef TESTS_SUPPORT_NET_SUPPORT_H
#define TESTS_SUPPORT_NET_SUPPORT_H

#include <stdexcept>
#include <string>
#include <vector>

#include "support/unit.h"

namespace tavo::testing {

// Runs argv and throws with its output when it does not exit 0.
inline void RunTool(const std::vector<std::string> &argv) {
  RunResult r = Run(argv);
  if (r.status != 0) {
    std::string line;
    for (const std::string &a : argv) line += a + " ";
    throw std::runtime_error(line + "exited " + std::to_string(r.status) + ": " + r.out + r.err);
  }
}

// Adds the TAP interface name with the given MTU; speed_mbps > 0 sets its
// link speed (Mb/s) and duplex ("full" or "half") with ethtool, 0 leaves
// the driver's defaults.
inline void AddTap(const std::string &name, int mtu, int speed_mbps = 0, const std::string &duplex = "full") {
  RunTool({"ip", "tuntap", "add", "dev", name, "mode", "tap"});
  RunTool({"ip", "link", "set", "dev", name, "mtu", std::to_string(mtu)});
  if (speed_mbps > 0) RunTool({"ethtool", "-s", name, "speed", std::to_string(speed_mbps), "duplex", duplex});
}

// Replaces the unit's eth0 (a veth end) by a TAP interface of that name.
inline void TapAsEth0(int mtu, int speed_mbps) {
  RunTool({"ip", "link", "delete", "dev", "eth0"});
  AddTap("eth0", mtu, speed_mbps);
}

// The live MTU of interface name as "ip -o link show" prints it.
inline int LiveMtu(const std::string &name) {
  RunResult r = Run({"ip", "-o", "link", "show", "dev", name});
  size_t at = r.out.find(" mtu ");
  if (r.status != 0 || at == std::string::npos)
    throw std::runtime_error("ip link show " + name + ": " + r.err);
  return std::stoi(r.out.substr(at + 5));
}

}  // namespace tavo::testing

#endif

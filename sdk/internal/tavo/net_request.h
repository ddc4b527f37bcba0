// What the interface operations share: the checks of interface names and
// MTU values, the settings key of an interface's MTU, and the interface
// request record on an IPv4 datagram socket.
#ifndef TAVO_INTERNAL_NET_REQUEST_H
#define TAVO_INTERNAL_NET_REQUEST_H

#include <net/if.h>
#include <sys/socket.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "tavo/kv_line.h"
#include "tavo/unique_fd.h"
#include "tavosdk/net.h"

namespace tavo {

static_assert(TAVO_NET_IFNAME_MAX + 1 == IFNAMSIZ, "a name and its terminator fill the request's name field");

// Whether name (not null) is a name the request record holds whole: 1 to
// TAVO_NET_IFNAME_MAX characters. A longer name would be cut by the kernel
// and could name another interface.
[[nodiscard]] inline bool IfNameFits(const char *name) {
  size_t len = std::strlen(name);
  return len > 0 && len <= TAVO_NET_IFNAME_MAX;
}

// The settings key of an interface's MTU, "<name>_mtu", in its 12-byte
// buffer.
inline constexpr size_t kMtuKeySize = 12;
static_assert(TAVO_NET_CONF_IFNAME_MAX + sizeof "_mtu" == kMtuKeySize,
              "the longest stored name fills the key");

// Forms name's settings key in key. False when name (not null) is empty,
// its key would not fit whole (a cut key would be another interface's) or
// would not read back as itself from the settings file.
[[nodiscard]] inline bool MtuKey(const char *name, char (&key)[kMtuKeySize]) {
  if (name[0] == '\0') return false;
  int n = std::snprintf(key, sizeof key, "%s_mtu", name);
  return n > 0 && static_cast<size_t>(n) < sizeof key && IsWritableKey(key);
}

// Parses an MTU value: 1 to 10 decimal digits and nothing else, whose value
// fits a 32-bit signed integer. False (mtu untouched) for any other text,
// null included.
[[nodiscard]] inline bool ParseMtu(const char *text, int *mtu) {
  if (text == nullptr) return false;
  size_t len = std::strlen(text);
  if (len == 0 || len > 10) return false;
  int64_t value = 0;
  for (const char *p = text; *p != '\0'; ++p) {
    if (*p < '0' || *p > '9') return false;
    value = value * 10 + (*p - '0');
  }
  if (value > INT32_MAX) return false;
  *mtu = static_cast<int>(value);
  return true;
}

// Whether value and name (either may be null) make an MTU setting that
// can be stored whole: name's key is then formed in key, and value is an
// MTU value.
[[nodiscard]] inline bool MtuSettingOk(const char *value, const char *name, char (&key)[kMtuKeySize]) {
  int mtu = 0;
  return name != nullptr && MtuKey(name, key) && ParseMtu(value, &mtu);
}

// An IPv4 datagram socket for interface requests (closed on exec); not
// valid when it cannot be opened (errno tells why).
[[nodiscard]] inline UniqueFd OpenInterfaceSocket() {
  return UniqueFd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
}

// A zeroed interface request naming name (for which IfNameFits holds).
[[nodiscard]] inline ifreq InterfaceRequest(const char *name) {
  ifreq req;
  std::memset(&req, 0, sizeof req);
  std::memcpy(req.ifr_name, name, std::strlen(name));
  return req;
}

}  // namespace tavo

#endif

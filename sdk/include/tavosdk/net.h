// Network interfaces: the MTU of an interface, stored in the settings file
// and applied to the live interface.
//
// The settings file "/etc/tavoinfo.conf" keeps each interface's MTU under
// the key "<interface>_mtu" (for example "eth0_mtu") as decimal text. The
// live interface is asked and changed through the kernel's interface
// requests on an IPv4 datagram socket: the Ethernet tool query for link
// speed and duplex, the MTU query and the MTU change.
//
// Names are checked, never cut, so that a call can only ever reach the
// interface or the settings key its caller named:
//  - an interface name must fit the 16-byte request record with its
//    terminator: 1 to 15 characters (TAVO_NET_IFNAME_MAX);
//  - an operation that stores the MTU forms its key in a 12-byte buffer:
//    the name may have at most 7 characters (TAVO_NET_CONF_IFNAME_MAX),
//    and its key must read back as itself from the settings file (no "=",
//    no "#" or ";" first, no blank at its start, no line break);
//  - an MTU value is decimal text: 1 to 10 digits, nothing else, whose value
//    fits a 32-bit signed integer (it is written into the settings file as
//    it is and into the request's MTU field as a number).
// Anything else is refused with ERR_BAD_PARAMETER before any file or
// interface is touched. Failures are logged at error priority and recorded
// in the error state (tavosdk/base.h).
#ifndef TAVOSDK_NET_H
#define TAVOSDK_NET_H

#include <stdint.h>

#include "tavosdk/base.h"

TAVOSDK_API_BEGIN
#ifdef __cplusplus
extern "C" {
#endif

enum {
  TAVO_NET_IFNAME_MAX = 15,     // characters of a name the request record holds
  TAVO_NET_CONF_IFNAME_MAX = 7  // characters of a name whose "%s_mtu" key fits 12 bytes
};

// The state of an interface as TAVONetGetEthInfo reports it.
typedef struct {
  int32_t speed;   // link speed in Mb/s: 10, 100 or 1000; -1 for any other
                   // value; untouched when the driver has no Ethernet tool query
  int32_t duplex;  // 0 half, 1 full, -1 any other value; untouched as speed
  int32_t mtu;     // current MTU, or -1 when it could not be read
} TAVOETHINFO;

// Sets the MTU of interface to value: stores it (TAVONetConfSetMTUValue)
// and, when the interface reports a gigabit link, first applies it to the
// live interface (TAVONetSetMTUEth) and then waits 5 seconds for the link to
// settle. A link at any other speed, or a driver without the Ethernet tool
// query, only gets the stored value. When the interface cannot be asked
// (TAVONetGetEthInfo fails) the value is only stored. The value is stored
// even when applying it failed. Returns 0; -1 with ERR_BAD_PARAMETER (null
// argument, a name of more than 7 characters, a value that is not decimal
// text: nothing applied or stored), or -1 when asking the interface,
// applying or storing failed (the error state holds the code of the last
// of these).
TAVO_MUST_CHECK int TAVONetSetMTUValue(const char *value, const char *interface_name);

// Stores value as the MTU of interface in "/etc/tavoinfo.conf"
// ("<interface>_mtu=\"<value>\"") while holding the settings lock
// (TLIB_LOCK_SETTINGS, exclusive, up to 5 seconds); the live interface is not
// changed. Returns 0, or -1 with ERR_BAD_PARAMETER (null argument, a name of
// more than 7 characters, a value that is not decimal text), when the lock
// could not be had (ERR_LOCK_FAILED), the file could not be set (see
// TLIBFileSetKeyValue; the file is then unchanged) or the lock could not be
// released.
TAVO_MUST_CHECK int TAVONetConfSetMTUValue(const char *value, const char *interface_name);

// Fills info from the live interface: speed and duplex from the Ethernet
// tool query (left as they were when the driver answers that it has no such
// query) and mtu from TAVONetGetMTUSetting. Returns 0; -1 with
// ERR_BAD_PARAMETER (null argument, a name of more than 15 characters),
// ERR_OPEN_FAILED (no socket), ERR_DEVICE_IO (the query failed otherwise,
// e.g. no such interface: info keeps what it held), or -1 when the MTU
// could not be read (mtu is then -1, speed and duplex filled).
TAVO_MUST_CHECK int TAVONetGetEthInfo(TAVOETHINFO *info, const char *interface_name);

// The current MTU of the live interface; 0 when the MTU query failed
// (ERR_DEVICE_IO, e.g. no such interface); -1 with ERR_BAD_PARAMETER (null
// name, a name of more than 15 characters) or ERR_OPEN_FAILED (no socket).
TAVO_MUST_CHECK int TAVONetGetMTUSetting(const char *interface_name);

// Applies value to the live interface only (the settings file is not
// changed). Returns 0, or -1 with ERR_BAD_PARAMETER (null argument, a name
// of more than 15 characters, a value that is not decimal text),
// ERR_OPEN_FAILED (no socket) or ERR_DEVICE_IO (the kernel refused the
// change, e.g. an MTU beyond the device's limit or no such interface).
TAVO_MUST_CHECK int TAVONetSetMTUEth(const char *value, const char *interface_name);

#ifdef __cplusplus
}
#endif
TAVOSDK_API_END

#endif

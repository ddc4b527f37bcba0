// The updater's logging: every message goes to the system log at LOG_ERR
// through tavo::SysLog, so formats are printf-checked and a caller's text
// is only ever an argument. The formats below are string literals joined to
// the caller's literal format, so a format that is not a literal does not
// compile.
#ifndef UPDATER_LOG_H
#define UPDATER_LOG_H

#include <syslog.h>

#include <cerrno>
#include <cstring>

#include "tavo/syslog.h"

// Logs one message as given.
#define UPDT_LOG(...) ::tavo::SysLog(LOG_ERR, __VA_ARGS__)

// Logs "updater:<source line>(<fn>) <message>".
#define UPDT_LOG_AT(fn, fmt, ...) \
  ::tavo::SysLog(LOG_ERR, "%s:%d(%s) " fmt, "updater", __LINE__, fn __VA_OPT__(, ) __VA_ARGS__)

// Logs "updater:<source line>(<fn>) <message>: (<errno>) <errno text>." with
// the errno of the moment the message is logged.
#define UPDT_LOG_ERRNO(fn, fmt, ...)                                                                         \
  ::tavo::SysLog(LOG_ERR, "%s:%d(%s) " fmt ": (%d) %s.", "updater", __LINE__, fn __VA_OPT__(, ) __VA_ARGS__, \
                 errno, std::strerror(errno))

#endif

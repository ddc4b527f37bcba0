// The one logging helper: printf-checked, so a caller's text can only ever
// be an argument, never the format.
#ifndef TAVO_BASE_SYSLOG_H
#define TAVO_BASE_SYSLOG_H

#include <syslog.h>

#include <cstdarg>

namespace tavo {

// Sends one message to the system logger at the given priority.
__attribute__((format(printf, 2, 3))) inline void SysLog(int priority, const char *format, ...) {
  va_list args;
  va_start(args, format);
  vsyslog(priority, format, args);
  va_end(args);
}

}  // namespace tavo

#endif

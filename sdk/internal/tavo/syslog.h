// The one logging helper: printf-checked, so a caller's text can only ever
// be an argument, never the format.
#ifndef TAVO_INTERNAL_SYSLOG_H
#define TAVO_INTERNAL_SYSLOG_H

#include <syslog.h>

namespace tavo {

// Sends one message to the system logger at the given priority.
void SysLog(int priority, const char *format, ...) __attribute__((format(printf, 2, 3)));

}  // namespace tavo

#endif

// The library's single path to the system logger.
#include <cstdarg>

#include "tavo/syslog.h"

namespace tavo {

void SysLog(int priority, const char *format, ...) {
  va_list args;
  va_start(args, format);
  vsyslog(priority, format, args);
  va_end(args);
}

}  // namespace tavo

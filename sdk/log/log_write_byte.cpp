// One write of a byte block to a log file descriptor.
#define TAVO_MODULE "log_write_byte"
#include "tavo/error.h"

#include <unistd.h>

#include "tavo/syslog.h"
#include "tavosdk/log.h"

extern "C" int TAVOLogWriteByte(int fd, const void *bytes, int count) {
  // A zero count with null bytes is allowed and passed to write as it is.
  if (count < 0 || (bytes == nullptr && count > 0)) {
    TAVO_ERR(ERR_BAD_PARAMETER);
    return -1;
  }
  // One write call with no retry: a short write or an interrupted call is returned as it is, so
  // the result may be less than count.
  auto written = ::write(fd, bytes, static_cast<size_t>(count));
  if (written < 0) {
    TAVO_ERR(ERR_WRITE_FAILED);
    tavo::SysLog(LOG_ERR, "TAVOLogWriteByte(): write() error!, input count is [%d]", count);
    return -1;
  }
  return static_cast<int>(written);
}

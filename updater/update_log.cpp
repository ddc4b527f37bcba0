// The dated update log.
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <sys/stat.h>

#include "tavosdk/errlog.h"
#include "updater/status.h"

namespace {

constexpr off_t kTrimAbove = 10000;

}  // namespace

extern "C" {

void UPDTLog(const char *message) {
  if (message == nullptr) return;
  size_t size = std::strlen(message) + 24;
  std::unique_ptr<char[]> line(new (std::nothrow) char[size]);
  if (!line) return;

  char stamp[64] = {};
  time_t now = time(nullptr);
  struct tm tm_now;
  if (localtime_r(&now, &tm_now) != nullptr) std::strftime(stamp, sizeof stamp, "%Y/%m/%d %H:%M:%S", &tm_now);
  // The stamp is at most 19 characters, so the line always fits.
  std::snprintf(line.get(), size, "%s\t%s", stamp, message);
  (void)TLIBErrLogSet(UPDT_LOG_FILE, line.get());
}

void UPDTLogTrim(void) {
  struct stat st;
  if (stat(UPDT_LOG_FILE, &st) == 0 && st.st_size > kTrimAbove) (void)TLIBErrLogClear(UPDT_LOG_FILE);
}

}  // extern "C"

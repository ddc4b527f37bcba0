// The dated update log.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>

#include "tavosdk/base.h"
#include "updater/status.h"

namespace {

constexpr off_t kTrimAbove = 10000;
constexpr mode_t kLogMode = 0644;

// A missing log is made readable by all (the web interface shows it),
// whatever the umask; an existing one keeps its mode.
void CreateIfMissing() {
  int fd = open(UPDT_LOG_FILE, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kLogMode);
  if (fd < 0) return;
  (void)fchmod(fd, kLogMode);
  close(fd);
}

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
  CreateIfMissing();
  (void)TLIBErrLogSet(UPDT_LOG_FILE, line.get());
}

void UPDTLogTrim(void) {
  struct stat st;
  if (stat(UPDT_LOG_FILE, &st) == 0 && st.st_size > kTrimAbove) (void)TLIBErrLogClear(UPDT_LOG_FILE);
}

}  // extern "C"

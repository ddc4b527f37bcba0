// Proving a write: reading the device back and comparing it with the image.
#include <fcntl.h>
#include <unistd.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "tavo/syslog.h"
#include "tavo/unique_fd.h"
#include "updater/engine.h"

namespace {

constexpr char kFn[] = "UPDTVerifyFile";

#define LOG_ERRNO(fmt, ...)                                                                          \
  tavo::SysLog(LOG_ERR, "%s:%d(%s) " fmt ": (%d) %s.", "updater", __LINE__, kFn, __VA_ARGS__, errno, \
               std::strerror(errno))

using Buffer = std::unique_ptr<char, decltype(&std::free)>;

tavo::UniqueFd OpenReadOnly(const char *path) {
  tavo::UniqueFd fd(open(path, O_RDONLY | O_CLOEXEC));
  if (fd.get() == 0) {
    fd.reset();
    errno = EBADF;
  }
  if (!fd) LOG_ERRNO("open [%s] error", path);
  return fd;
}

Buffer Allocate(int chunk) {
  Buffer buf(static_cast<char *>(std::malloc(static_cast<size_t>(chunk))), &std::free);
  if (!buf) LOG_ERRNO("malloc [%d] fail", chunk);
  return buf;
}

}  // namespace

extern "C" int UPDTVerifyFile(const char *file, const char *device, uint64_t expected, int chunk) {
  if (file == nullptr || device == nullptr || expected == 0 || chunk <= 0) return -1;
  tavo::UniqueFd image = OpenReadOnly(file);
  if (!image) return -1;
  tavo::UniqueFd dev = OpenReadOnly(device);
  if (!dev) return -1;
  Buffer want = Allocate(chunk);
  if (!want) return -1;
  Buffer got = Allocate(chunk);
  if (!got) return -1;

  unsigned long long verified = 0;
  for (;;) {
    errno = 0;
    ssize_t n = read(image.get(), want.get(), static_cast<size_t>(chunk));
    if (n == 0) break;
    if (n < 0) {
      LOG_ERRNO("read file [%s] error", file);
      return -1;
    }
    if (read(dev.get(), got.get(), static_cast<size_t>(n)) != n) {
      LOG_ERRNO("read file [%s] error", device);
      return -1;
    }
    if (std::memcmp(want.get(), got.get(), static_cast<size_t>(n)) != 0) {
      tavo::SysLog(LOG_ERR, "%s:%d(%s) compare file [%s] vs [%s] error at offset 0x%llX", "updater", __LINE__,
                   kFn, file, device, verified);
      return -1;
    }
    verified += static_cast<unsigned long long>(n);
    gDoneBytes += static_cast<uint64_t>(n);
    updt::ReportWriteProgress();
  }
  if (verified != expected)
    LOG_ERRNO("read file [%s] only %llu bytes, %llu bytes needed", file, verified,
              static_cast<unsigned long long>(expected));
  return 0;
}

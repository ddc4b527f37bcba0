// Writing a package image onto a partition's device, chunk by chunk.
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

constexpr char kFn[] = "UPDTCopyFile";

#define LOG_ERRNO(fmt, ...)                                                                          \
  tavo::SysLog(LOG_ERR, "%s:%d(%s) " fmt ": (%d) %s.", "updater", __LINE__, kFn, __VA_ARGS__, errno, \
               std::strerror(errno))

// Opens path; descriptor 0 is refused (and closed) like a failed open.
tavo::UniqueFd OpenImage(const char *path, int flags) {
  tavo::UniqueFd fd(open(path, flags | O_CLOEXEC));
  if (fd.get() == 0) {
    fd.reset();
    errno = EBADF;
  }
  if (!fd) LOG_ERRNO("open [%s] error", path);
  return fd;
}

}  // namespace

extern "C" int UPDTCopyFile(const char *src, const char *dst, uint64_t expected, int chunk) {
  if (src == nullptr || dst == nullptr || expected == 0 || chunk <= 0) return -1;
  tavo::UniqueFd in = OpenImage(src, O_RDONLY);
  if (!in) return -1;
  tavo::UniqueFd out = OpenImage(dst, O_WRONLY);
  if (!out) return -1;
  std::unique_ptr<char, decltype(&std::free)> buf(
      static_cast<char *>(std::malloc(static_cast<size_t>(chunk))), &std::free);
  if (!buf) {
    LOG_ERRNO("malloc [%d] fail", chunk);
    return -1;
  }

  unsigned long long copied = 0;
  for (;;) {
    errno = 0;
    ssize_t n = read(in.get(), buf.get(), static_cast<size_t>(chunk));
    if (n == 0) break;
    if (n < 0) {
      LOG_ERRNO("read file [%s] error", src);
      return -1;
    }
    ssize_t w = write(out.get(), buf.get(), static_cast<size_t>(n));
    if (w != n) {
      LOG_ERRNO("write file [%s] error", dst);
      return -1;
    }
    copied += static_cast<unsigned long long>(n);
    gDoneBytes += static_cast<uint64_t>(n);
    updt::ReportWriteProgress();
  }
  if (copied != expected)
    LOG_ERRNO("read file [%s] only %llu bytes, %llu bytes needed", src, copied,
              static_cast<unsigned long long>(expected));
  return 0;
}

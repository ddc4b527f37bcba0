// Writing a package image onto a partition's device, chunk by chunk.
#include <fcntl.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>

#include "tavo/unique_fd.h"
#include "updater/engine.h"
#include "updater/log.h"

namespace {

constexpr char kFn[] = "UPDTCopyFile";

}  // namespace

// Copies src onto dst in reads of up to chunk bytes until src ends; each written chunk adds its
// bytes to gDoneBytes and reports progress. Null paths, a zero expected length or a chunk of zero
// or less return -1 without a log.
extern "C" int UPDTCopyFile(const char *src, const char *dst, uint64_t expected, int chunk) {
  if (src == nullptr || dst == nullptr || expected == 0 || chunk <= 0) return -1;
  tavo::UniqueFd in = updt::OpenImageFile(src, O_RDONLY, kFn);
  if (!in) return -1;
  tavo::UniqueFd out = updt::OpenImageFile(dst, O_WRONLY, kFn);
  if (!out) return -1;
  tavo::MallocPtr<char> buf = updt::ImageBuffer(chunk, kFn);
  if (!buf) return -1;

  unsigned long long copied = 0;
  for (;;) {
    // Cleared so that the errno in a log line comes from this step's read or write.
    errno = 0;
    ssize_t n = read(in.get(), buf.get(), static_cast<size_t>(chunk));
    if (n == 0) break;
    if (n < 0) {
      UPDT_LOG_ERRNO(kFn, "read file [%s] error", src);
      return -1;
    }
    ssize_t w = write(out.get(), buf.get(), static_cast<size_t>(n));
    // A write that takes fewer bytes than were read counts as a failure.
    if (w != n) {
      UPDT_LOG_ERRNO(kFn, "write file [%s] error", dst);
      return -1;
    }
    copied += static_cast<unsigned long long>(n);
    gDoneBytes += static_cast<uint64_t>(n);
    updt::ReportWriteProgress();
  }
  if (copied != expected)
    UPDT_LOG_ERRNO(kFn, "read file [%s] only %llu bytes, %llu bytes needed", src, copied,
                   static_cast<unsigned long long>(expected));
  return 0;
}

// Proving a write: reading the device back and comparing it with the image.
#include <fcntl.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>

#include "tavo/unique_fd.h"
#include "updater/engine.h"
#include "updater/log.h"

namespace {

constexpr char kFn[] = "UPDTVerifyFile";

}  // namespace

// Reads the image in pieces of up to chunk bytes and compares each with the same number of bytes
// read from the device; it stops when the image ends, so device bytes past the image are not
// compared. Each matching chunk adds to gDoneBytes like the copy, so a partition counts twice its
// length.
extern "C" int UPDTVerifyFile(const char *file, const char *device, uint64_t expected, int chunk) {
  if (file == nullptr || device == nullptr || expected == 0 || chunk <= 0) return -1;
  tavo::UniqueFd image = updt::OpenImageFile(file, O_RDONLY, kFn);
  if (!image) return -1;
  tavo::UniqueFd dev = updt::OpenImageFile(device, O_RDONLY, kFn);
  if (!dev) return -1;
  tavo::MallocPtr<char> want = updt::ImageBuffer(chunk, kFn);
  if (!want) return -1;
  tavo::MallocPtr<char> got = updt::ImageBuffer(chunk, kFn);
  if (!got) return -1;

  unsigned long long verified = 0;
  for (;;) {
    errno = 0;
    ssize_t n = read(image.get(), want.get(), static_cast<size_t>(chunk));
    if (n == 0) break;
    if (n < 0) {
      UPDT_LOG_ERRNO(kFn, "read file [%s] error", file);
      return -1;
    }
    // The device must return exactly as many bytes as the image piece.
    if (read(dev.get(), got.get(), static_cast<size_t>(n)) != n) {
      UPDT_LOG_ERRNO(kFn, "read file [%s] error", device);
      return -1;
    }
    if (std::memcmp(want.get(), got.get(), static_cast<size_t>(n)) != 0) {
      // verified is the offset where the failing piece starts: a mismatch in the third
      // 0x10000-byte piece logs 0x20000.
      UPDT_LOG_AT(kFn, "compare file [%s] vs [%s] error at offset 0x%llX", file, device, verified);
      return -1;
    }
    verified += static_cast<unsigned long long>(n);
    gDoneBytes += static_cast<uint64_t>(n);
    updt::ReportWriteProgress();
  }
  if (verified != expected)
    UPDT_LOG_ERRNO(kFn, "read file [%s] only %llu bytes, %llu bytes needed", file, verified,
                   static_cast<unsigned long long>(expected));
  return 0;
}

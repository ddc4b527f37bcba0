// Comparing a partition's device with a file and writing a file onto it,
// for the roll-back and the recovery: whole reads and writes, no progress
// record.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "tavo/io.h"
#include "updater/engine.h"
#include "updater/log.h"

namespace updt {

namespace {

// Size of every buffer and of each read in this file; a comparison or write moves at most this
// many bytes per step.
constexpr int kChunk = 65536;

// Reads up to len bytes; fewer only at the end of the data. -1 on an error.
ssize_t ReadFull(int fd, char *buf, size_t len) {
  size_t got = 0;
  while (got < len) {
    ssize_t n = read(fd, buf + got, len - got);
    // A read interrupted by a signal is retried, so EINTR is never reported as an error.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    // End of data ends the loop, and the short count is returned so the caller can tell a file
    // that runs out from a full chunk.
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  return static_cast<ssize_t>(got);
}

}  // namespace

// Compares the first size bytes of file and device chunk by chunk and returns true only when every
// chunk matches; the unreadable flag, if given, tells a failure to open, allocate or read apart
// from a plain difference.
bool DeviceHoldsFile(const std::string &file, const char *device, uint64_t size, const char *fn,
                     bool *unreadable) {
  bool ignored = false;
  // A null unreadable is bound to a local, so the flag can be written below without checks.
  bool &failed = unreadable != nullptr ? *unreadable : ignored;
  // Set before the opens and allocations so that each early return below reports the comparison as
  // unreadable.
  failed = true;
  tavo::UniqueFd src = OpenImageFile(file.c_str(), O_RDONLY, fn);
  if (!src) return false;
  tavo::UniqueFd dev = OpenImageFile(device, O_RDONLY, fn);
  if (!dev) return false;
  tavo::MallocPtr<char> a = ImageBuffer(kChunk, fn), b = ImageBuffer(kChunk, fn);
  if (!a || !b) return false;
  // From here a false return means different content, unless a read fails.
  failed = false;
  uint64_t done = 0;
  while (done < size) {
    // With size 150000 the steps ask for 65536, 65536 and then 18928 bytes.
    const size_t want = static_cast<size_t>(std::min<uint64_t>(kChunk, size - done));
    ssize_t na = ReadFull(src.get(), a.get(), want);
    ssize_t nb = ReadFull(dev.get(), b.get(), want);
    // A short read on either side, such as a file or device shorter than size, counts as
    // unreadable rather than as a difference.
    if (na != static_cast<ssize_t>(want) || nb != static_cast<ssize_t>(want)) {
      UPDT_LOG_ERRNO(fn, "read [%s] or [%s] error at offset 0x%llX", file.c_str(), device,
                     static_cast<unsigned long long>(done));
      failed = true;
      return false;
    }
    if (std::memcmp(a.get(), b.get(), want) != 0) return false;
    done += want;
  }
  return true;
}

// Copies the whole file onto the device until the file ends; no length is checked, so an empty
// file returns true with nothing written.
bool WriteFileToDevice(const std::string &file, const char *device, const char *fn) {
  tavo::UniqueFd src = OpenImageFile(file.c_str(), O_RDONLY, fn);
  if (!src) return false;
  tavo::UniqueFd dev = OpenImageFile(device, O_WRONLY, fn);
  if (!dev) return false;
  tavo::MallocPtr<char> buf = ImageBuffer(kChunk, fn);
  if (!buf) return false;
  for (;;) {
    ssize_t n = ReadFull(src.get(), buf.get(), kChunk);
    if (n < 0) {
      UPDT_LOG_ERRNO(fn, "read file [%s] error", file.c_str());
      return false;
    }
    if (n == 0) return true;
    if (!tavo::WriteAll(dev.get(), buf.get(), static_cast<size_t>(n))) {
      UPDT_LOG_ERRNO(fn, "write file [%s] error", device);
      return false;
    }
  }
}

}  // namespace updt

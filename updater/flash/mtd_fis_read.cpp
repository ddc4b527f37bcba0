// Reading the RedBoot FIS directory from its MTD device.
#include <fcntl.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>

#include "tavo/unique_fd.h"
#include "updater/fis.h"
#include "updater/log.h"
#include "updater/mtd.h"

// Reads records of FIS_ENTRY_SIZE bytes until one starts with 0xFF and returns their count,
// copying them to buf when buf is given; a null buf only counts. A short read, such as reaching
// the device's end with no 0xFF record, returns -1.
extern "C" int TAVOMTDGetPartitionInfo(const char *device, unsigned char *buf, int size, int *bytes) {
  static const char kFn[] = "TAVOMTDGetPartitionInfo";
  if (device == nullptr || bytes == nullptr || (buf != nullptr && size <= 0)) {
    UPDT_LOG("%s(%d): parameter error", kFn, __LINE__);
    return -1;
  }
  tavo::UniqueFd fd(open(device, O_RDONLY | O_CLOEXEC));
  if (!fd) {
    UPDT_LOG("%s(%d): fail to open mtd device, errno = %d", kFn, __LINE__, errno);
    return -1;
  }
  int count = 0;
  for (;;) {
    unsigned char entry[FIS_ENTRY_SIZE];
    std::memset(entry, 0, sizeof entry);
    errno = 0;
    ssize_t n = read(fd.get(), entry, sizeof entry);
    if (n != static_cast<ssize_t>(sizeof entry)) {
      UPDT_LOG("%s(%d): failed to read from %s(errno = %d)", kFn, __LINE__, device, errno);
      return -1;
    }
    // A first byte of 0xFF ends the directory, as erased flash reads back as 0xFF.
    if (entry[0] == 0xFF) break;
    // The next entry's end, counted in 64 bits so that it cannot overflow.
    long long end = (static_cast<long long>(count) + 1) * FIS_ENTRY_SIZE;
    if (buf != nullptr) {
      // When buf has room for two entries, a third entry returns -1 before anything is copied for
      // it.
      if (end > size) {
        UPDT_LOG("%s(%d): not enough memory", kFn, __LINE__);
        return -1;
      }
      std::memcpy(updt::FisEntry(buf, count), entry, sizeof entry);
    }
    ++count;
  }
  *bytes = count * FIS_ENTRY_SIZE;
  return count;
}

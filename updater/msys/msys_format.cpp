// Formatting the disk-on-chip and splitting it into its 8 partitions.
#include <fcntl.h>

#include <cerrno>
#include <cstdint>

#include "platform/kernel_services.h"
#include "tavo/unique_fd.h"
#include "updater/log.h"
#include "updater/msys.h"

// Formats the chip through /dev/mtd0 and then splits it into partitions of the given unit counts.
// Returns 0 on success or -1 after logging errno.
extern "C" int UPDTMSysFormat(const uint32_t *units, int count) {
  static const char kFn[] = "UPDTMSysFormat";
  // The partition request takes exactly UPDT_MSYS_PARTS counts, so any other count is refused
  // before the chip is opened.
  if (units == nullptr || count != UPDT_MSYS_PARTS) {
    UPDT_LOG("%s(%d): parameter error", kFn, __LINE__);
    return -1;
  }
  tavo::UniqueFd fd(open("/dev/mtd0", O_RDWR | O_CLOEXEC));
  if (!fd) {
    UPDT_LOG("%s(%d): failed to open /dev/mtd0, errno = %d", kFn, __LINE__, errno);
    return -1;
  }
  // The format request takes the unit count itself as its argument.
  void *unit_count = reinterpret_cast<void *>(static_cast<uintptr_t>(UPDT_MSYS_UNITS));
  if (TavoKernelRequest(fd.get(), TAVO_DOC_FORMAT, unit_count) != 0) {
    UPDT_LOG("%s(%d): failed to format, errno = %d", kFn, __LINE__, errno);
    return -1;
  }
  uint32_t sizes[UPDT_MSYS_PARTS];
  // The counts are copied because the request needs a non-const buffer and the input is const.
  for (int k = 0; k < UPDT_MSYS_PARTS; ++k) sizes[k] = units[k];
  // A failure here returns -1 after the format has already run, so callers must treat the chip as
  // changed.
  if (TavoKernelRequest(fd.get(), TAVO_DOC_PARTITION, sizes) != 0) {
    UPDT_LOG("%s(%d): failed to partition, errno = %d", kFn, __LINE__, errno);
    return -1;
  }
  return 0;
}

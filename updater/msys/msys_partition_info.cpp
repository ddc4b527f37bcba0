// The disk-on-chip partition table, built from the sizes its driver reports.
#include <fcntl.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "platform/kernel_services.h"
#include "tavo/unique_fd.h"
#include "updater/fis.h"
#include "updater/layout.h"
#include "updater/log.h"
#include "updater/msys.h"

namespace updt {

// Asks the driver on /dev/mtd0 for each partition's size and data length. The reply comes as
// interleaved pairs, which are split into the two arrays. On a failed open or request the function
// logs under `fn`, returns false and leaves the outputs unset.
bool MSysReadSizes(uint32_t sizes[UPDT_MSYS_PARTS], uint32_t lengths[UPDT_MSYS_PARTS], const char *fn) {
  // Zeroed so that any pair the driver leaves unfilled reads as 0.
  uint32_t pairs[2 * UPDT_MSYS_PARTS] = {};
  tavo::UniqueFd fd(open("/dev/mtd0", O_RDWR | O_CLOEXEC));
  if (!fd) {
    UPDT_LOG("%s(%d): fail to open /dev/mtd0, errno = %d", fn, __LINE__, errno);
    return false;
  }
  if (TavoKernelRequest(fd.get(), TAVO_DOC_READ_SIZES, pairs) != 0) {
    UPDT_LOG("%s(%d): fail to get partition information, errno = %d", fn, __LINE__, errno);
    return false;
  }
  for (int k = 0; k < UPDT_MSYS_PARTS; ++k) {
    sizes[k] = pairs[2 * k];
    lengths[k] = pairs[2 * k + 1];
  }
  return true;
}

}  // namespace updt

// Builds one entry per chip partition in `table` and returns UPDT_MSYS_PARTS, or -1 on failure.
extern "C" int UPDTMSysGetPartitionInfo(unsigned char *table) {
  static const char kFn[] = "UPDTMSysGetPartitionInfo";
  if (table == nullptr) {
    UPDT_LOG("%s(%d): parameter error ", kFn, __LINE__);
    return -1;
  }
  // `table` must hold UPDT_MSYS_TABLE_BYTES. Clearing it zeroes the unused fields and supplies
  // each name's terminator.
  std::memset(table, 0, UPDT_MSYS_TABLE_BYTES);
  // The entries take their names from the layout: it must name every
  // partition of the chip.
  if (gPartCount != UPDT_MSYS_PARTS) {
    UPDT_LOG("%s(%d): the layout has %d partitions, the chip %d", kFn, __LINE__, gPartCount, UPDT_MSYS_PARTS);
    return -1;
  }
  uint32_t sizes[UPDT_MSYS_PARTS], lengths[UPDT_MSYS_PARTS];
  if (!updt::MSysReadSizes(sizes, lengths, kFn)) return -1;
  uint32_t base = 0;
  for (int k = 0; k < UPDT_MSYS_PARTS; ++k) {
    unsigned char *e = updt::FisEntry(table, static_cast<size_t>(k));
    const char *name = gPatchInfo[k].part ? gPatchInfo[k].part : "";
    // A null layout name gives an empty name. Otherwise at most FIS_NAME_SIZE - 1 bytes are
    // copied, so the cleared last byte ends the string.
    std::memcpy(e + FIS_OFF_NAME, name, strnlen(name, FIS_NAME_SIZE - 1));
    UPDTFisPutWord(e, FIS_OFF_FLASH_BASE, base);
    UPDTFisPutWord(e, FIS_OFF_SIZE, sizes[k]);
    UPDTFisPutWord(e, FIS_OFF_DATA_LENGTH, lengths[k]);
    // Each base is the sum of the sizes before it. For example, sizes 0x100000 and 0x200000 put
    // the third partition at base 0x300000.
    base += sizes[k];
  }
  return UPDT_MSYS_PARTS;
}

// The appliance flash driver's own requests: partition placement (22) and
// FIS directory entry (23), sent through the kernel services seam.
#include <fcntl.h>
#include <cerrno>
#include <cstring>

#include "platform/kernel_services.h"
#include "tavo/unique_fd.h"
#include "updater/log.h"
#include "updater/mtd.h"

// Both records go to the driver as raw bytes, so their sizes are fixed.
static_assert(sizeof(FIS_MODIFY) == updt::kFisModifySize, "the driver takes a 28-byte FIS_MODIFY");
static_assert(sizeof(TAVO_PART_PLACE) == 8, "the driver takes two 32-bit words for a placement");

namespace updt {

// Builds a record with the name cut to one byte less than its field and the rest zeroed, so the
// name is always terminated; a null name leaves it all zero.
FIS_MODIFY MakeFisModify(const char *name, uint32_t flash_base, uint32_t size, uint32_t data_length) {
  FIS_MODIFY rec;
  std::memset(&rec, 0, sizeof rec);
  if (name != nullptr) std::memcpy(rec.name, name, strnlen(name, sizeof rec.name - 1));
  rec.flash_base = flash_base;
  rec.size = size;
  rec.data_length = data_length;
  return rec;
}

// Writes the name field and then the flash base, size and data length in the given byte order;
// 0x0003A448 becomes 00 03 A4 48 in big-endian and 48 A4 03 00 in little-endian.
void EncodeFisModify(const FIS_MODIFY &rec, std::endian order, unsigned char out[kFisModifySize]) {
  std::memset(out, 0, kFisModifySize);
  std::memcpy(out, rec.name, strnlen(rec.name, sizeof rec.name - 1));
  const uint32_t words[] = {rec.flash_base, rec.size, rec.data_length};
  unsigned char *p = out + sizeof rec.name;
  for (uint32_t w : words) {
    for (int i = 0; i < 4; ++i) {
      // For big-endian, i = 0 takes shift 24, the top byte; for little-endian it takes shift 0,
      // the low byte.
      int shift = order == std::endian::big ? 24 - 8 * i : 8 * i;
      *p++ = static_cast<unsigned char>(w >> shift);
    }
  }
}

}  // namespace updt

namespace {

// Opens device read-write for a driver request; a failure is logged under fn.
tavo::UniqueFd OpenForRequest(const char *fn, const char *device) {
  // Both driver requests need a descriptor opened for writing as well as reading.
  tavo::UniqueFd fd(open(device, O_RDWR | O_CLOEXEC));
  if (!fd) UPDT_LOG("%s(%d): fail to open mtd device %s, errno = %d", fn, __LINE__, device, errno);
  return fd;
}

}  // namespace

extern "C" {

// Sends the start and size to the driver as a two-word placement for the partition at device.
int TAVOMTDModifyPartitionSize(const char *device, uint32_t start, uint32_t size) {
  static const char kFn[] = "TAVOMTDModifyPartitionSize";
  if (device == nullptr) {
    UPDT_LOG("%s(%d): parameter error", kFn, __LINE__);
    return -1;
  }
  tavo::UniqueFd fd = OpenForRequest(kFn, device);
  if (!fd) return -1;
  TAVO_PART_PLACE place{start, size};
  if (TavoKernelRequest(fd.get(), TAVO_MTD_SET_PART_PLACE, &place) != 0) {
    UPDT_LOG("Failed to set the mtd info of %s by ioctl, errno = %d", device, errno);
    return -1;
  }
  return 0;
}

int TAVOMTDModifyFISEntry(const char *device, const FIS_MODIFY *rec) {
  static const char kFn[] = "TAVOMTDModifyFISEntry";
  if (device == nullptr || rec == nullptr) {
    UPDT_LOG("%s(%d): parameter error", kFn, __LINE__);
    return -1;
  }
  tavo::UniqueFd fd = OpenForRequest(kFn, device);
  if (!fd) return -1;
  unsigned char bytes[updt::kFisModifySize];
  // Encoding in native order and copying into a FIS_MODIFY gives the driver a name field followed
  // by three host-order words, with unused name bytes zero.
  updt::EncodeFisModify(*rec, std::endian::native, bytes);
  FIS_MODIFY request;
  std::memcpy(&request, bytes, sizeof request);
  if (TavoKernelRequest(fd.get(), TAVO_MTD_MODIFY_FIS_ENTRY, &request) != 0) {
    UPDT_LOG("%s: Failed to set the mtd info of %s by ioctl, errno = %d", kFn, device, errno);
    return -1;
  }
  return 0;
}

}  // extern "C"

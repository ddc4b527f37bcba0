// MTD device information, erase, lock and unlock through the standard MTD
// requests.
#include <fcntl.h>
#include <mtd/mtd-user.h>
#include <sys/ioctl.h>
#include <cerrno>
#include <cstring>

#include "tavo/unique_fd.h"
#include "updater/log.h"
#include "updater/mtd.h"

static_assert(sizeof(mtd_info_user) == TAVO_MTD_INFO_SIZE, "MEMGETINFO fills a 32-byte record");

namespace {

// Opens device read-write and asks for its size; the descriptor is invalid
// after a failure, which is logged under fn.
tavo::UniqueFd OpenWithSize(const char *fn, const char *device, uint32_t *size) {
  tavo::UniqueFd fd(open(device, O_RDWR | O_CLOEXEC));
  if (!fd) {
    UPDT_LOG("%s(%d): fail to open mtd device %s, errno = %d", fn, __LINE__, device, errno);
    return fd;
  }
  mtd_info_user info;
  std::memset(&info, 0, sizeof info);
  if (ioctl(fd.get(), MEMGETINFO, &info) != 0) {
    UPDT_LOG("%s(%d): Could not get MTD device info for %s, errno = %d", fn, __LINE__, device, errno);
    fd.reset();
    return fd;
  }
  *size = info.size;
  return fd;
}

// Applies an erase-block request (MEMERASE, MEMLOCK or MEMUNLOCK) to the
// whole partition at device; a failure is logged under fn, the request's
// own as "Could not <what> MTD device".
int WholePartition(const char *fn, const char *device, unsigned long request, const char *what) {
  if (device == nullptr) {
    UPDT_LOG("%s(%d): parameter error", fn, __LINE__);
    return -1;
  }
  uint32_t size = 0;
  tavo::UniqueFd fd = OpenWithSize(fn, device, &size);
  if (!fd) return -1;
  erase_info_user region{0, size};
  if (ioctl(fd.get(), request, &region) != 0) {
    UPDT_LOG("Could not %s MTD device: %s, errno = %d", what, device, errno);
    return -1;
  }
  return 0;
}

}  // namespace

extern "C" {

int TAVOMTDGetDeviceInfo(const char *device, void *info, int size) {
  static const char kFn[] = "TAVOMTDGetDeviceInfo";
  if (device == nullptr || info == nullptr || size < TAVO_MTD_INFO_SIZE) {
    UPDT_LOG("%s(%d): parameter error", kFn, __LINE__);
    return -1;
  }
  std::memset(info, 0, static_cast<size_t>(size));
  tavo::UniqueFd fd(open(device, O_RDONLY | O_CLOEXEC));
  if (!fd) {
    UPDT_LOG("%s(%d): fail to open mtd device, errno = %d", kFn, __LINE__, errno);
    return -1;
  }
  mtd_info_user got;
  std::memset(&got, 0, sizeof got);
  if (ioctl(fd.get(), MEMGETINFO, &got) != 0) {
    UPDT_LOG("%s(%d): fail to get mtd size, errno = %d", kFn, __LINE__, errno);
    return -1;
  }
  std::memcpy(info, &got, sizeof got);
  return 0;
}

int TAVOMTDErasePartition(const char *device) {
  return WholePartition("TAVOMTDErasePartition", device, MEMERASE, "erase");
}

int TAVOMTDILock(const char *device, int mode) {
  return WholePartition("TAVOMTDILock", device, mode == 1 ? MEMLOCK : MEMUNLOCK, "lock/unlock");
}

int TAVOMTDLockPartition(const char *device) { return TAVOMTDILock(device, 1); }

int TAVOMTDUnlockPartition(const char *device) { return TAVOMTDILock(device, 0); }

}  // extern "C"

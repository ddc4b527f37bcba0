// The patch plan: where each partition of the layout lies, how many erase
// blocks its new image needs and whether it must be written.
#include <mtd/mtd-user.h>
#include <sys/stat.h>
#include <string>

#include "updater/engine.h"
#include "updater/fis.h"
#include "updater/layout.h"
#include "updater/log.h"
#include "updater/mtd.h"
#include "updater/operations.h"
#include "updater/state.h"

extern "C" {
uint32_t gEraseBlockSize;
}

namespace {

constexpr char kFn[] = "UPDTInitPatchInfo";
constexpr char kFisDirectory[] = "FIS Directory";
constexpr char kLowestPartition[] = "zImage";

// The entry named part (letter case ignored), or null; an absence is not an
// error here.
const unsigned char *FindEntry(const unsigned char *fis, int count, const char *part) {
  int i = updt::FindFisEntry(fis, count, part);
  return i < 0 ? nullptr : updt::FisEntry(fis, i);
}

long long BlocksFor(unsigned long long bytes, uint32_t erase_block) {
  // Rounds up to whole erase blocks: 65537 bytes with a 65536-byte block gives (65537 + 65535) /
  // 65536 = 2. Both callers reject an erase block of 0 first.
  return static_cast<long long>((bytes + erase_block - 1) / erase_block);
}

}  // namespace

namespace updt {

FlashExtent gFlashExtent;

// Example: "zImage" at 0x50060000 and "FIS Directory" at 0x51FE0000 with size 0x20000 give
// 0x01F80000 + 0x20000 = 0x01FA0000, and *base = 0x50060000.
uint32_t FlashSize(const unsigned char *fis, int count, uint32_t *base) {
  uint32_t dir_base = 0, dir_size = 0, low_base = 0;
  if (const unsigned char *dir = FindEntry(fis, count, kFisDirectory)) {
    dir_base = UPDTFisWord(dir, FIS_OFF_FLASH_BASE);
    dir_size = UPDTFisWord(dir, FIS_OFF_SIZE);
  }
  if (const unsigned char *low = FindEntry(fis, count, kLowestPartition))
    low_base = UPDTFisWord(low, FIS_OFF_FLASH_BASE);
  *base = low_base;
  // A missing directory entry leaves dir_size 0. A missing "zImage" leaves low_base 0. Either way,
  // and whenever "zImage" is not below the directory, the values are logged and 0 is returned.
  if (dir_size != 0 && low_base < dir_base)
    return dir_base - low_base + dir_size;  // wraps like the flash's addresses
  UPDT_LOG("%s(%d): ulAddrMtd7 = %lx, ulAddrMtd0 = %lx, ulSizeMtd7 = %lx", kFn, __LINE__,
           static_cast<unsigned long>(dir_base), static_cast<unsigned long>(low_base),
           static_cast<unsigned long>(dir_size));
  return 0;
}

int BuildPlan(const unsigned char *fis, int count, uint32_t erase_block, const char *package_dir,
              PATCH_INFO *plan, int plan_count) {
  // Cleared first, so a failed plan leaves size 0 and the rebalancing then checks overlaps only.
  gFlashExtent = {};
  if (erase_block == 0) {
    UPDT_LOG("%s(%d): gEraseBlockSize == 0", kFn, __LINE__);
    return -1;
  }
  uint32_t base = 0;
  uint32_t flash_size = FlashSize(fis, count, &base);
  if (flash_size == 0) {
    UPDT_LOG("%s(%d): flashsize == 0", kFn, __LINE__);
    return -1;
  }
  UPDT_LOG("flashsize = 0x%08X, eraseblock = 0x%08X", flash_size, erase_block);

  long long total = 0;
  for (int i = 0; i < plan_count; ++i) {
    PATCH_INFO &r = plan[i];
    // Any unknown partition fails the whole plan, and the records filled before it stay as
    // written.
    int idx = GetIdxByName(r.part, fis, count);
    if (idx < 0) {
      UPDT_LOG("%s(%d): get idx of partition %d [%s] fail", kFn, __LINE__, i, r.part ? r.part : "(null)");
      return -1;
    }
    const unsigned char *e = updt::FisEntry(fis, idx);
    r.start = UPDTFisWord(e, FIS_OFF_FLASH_BASE);
    r.size = UPDTFisWord(e, FIS_OFF_SIZE);

    struct stat st;
    std::string path = std::string(package_dir) + "/" + (r.file ? r.file : "");
    long long blocks;
    // With the image present, its file size sets datalen and marks the partition for writing.
    // Otherwise the partition's recorded data length is kept, still counts toward the total and is
    // not written.
    if (r.file != nullptr && stat(path.c_str(), &st) == 0) {
      r.datalen = static_cast<uint32_t>(st.st_size);
      blocks = BlocksFor(static_cast<unsigned long long>(st.st_size), erase_block);
      r.fneedupdate = 1;
    } else {
      UPDT_LOG("%s(%d): file [%s] not included in the patch package ", kFn, __LINE__,
               r.file ? r.file : "(null)");
      r.datalen = UPDTFisWord(e, FIS_OFF_DATA_LENGTH);
      blocks = BlocksFor(r.datalen, erase_block);
      r.fneedupdate = 0;
    }
    // Spare whole blocks: a 0x200000 partition with 0x10000 blocks holds 32, and a 0x210001-byte
    // image needs 34, giving -2. A negative balance makes UPDTNeedResize return 1.
    r.balance = static_cast<int>(static_cast<long long>(r.size / erase_block) - blocks);
    // Starts the rebalancing's per-partition block transfer from zero.
    r.ndelta = 0;
    UPDT_LOG(
        "PATCHINFO: part[%s] file[%s] start = [0x%08X] size[0x%d] datalen=[0x%08X] nblock[%d] balance[%d] "
        "fneedupdate[%d]",
        r.part, r.file ? r.file : "(null)", r.start, static_cast<int>(r.size), r.datalen,
        static_cast<int>(blocks), r.balance, r.fneedupdate);
    total += blocks;
  }
  // All planned images together must fit in the flash's whole blocks, even when single partitions
  // are short and need rebalancing.
  if (total > static_cast<long long>(flash_size / erase_block)) {
    UPDT_LOG("%s(%d): the binary size exceeds flash size limit(total = %d)", kFn, __LINE__,
             static_cast<int>(total));
    return -1;
  }
  // A directory left half-updated (by a power cut between two partitions'
  // moves) can name windows that overlap or leave the flash: writing by
  // such a plan would put one image over another.
  if (!PlanWindowsSound(plan, plan_count, FlashExtent{base, flash_size}, kFn)) return -1;
  // The extent is published only after every check has passed.
  gFlashExtent = {base, flash_size};
  return 0;
}

}  // namespace updt

extern "C" {

int UPDTInitPatchInfo(const unsigned char *fis, int count) {
  if (fis == nullptr || count <= 0) {
    UPDT_LOG("%s(%d): parameter error ", kFn, __LINE__);
    return -1;
  }
  // The erase block size comes from the device that holds the "FIS Directory" partition.
  const char *device = SzUPDTGetDeviceByName(kFisDirectory);
  mtd_info_user info;
  if (device == nullptr || TAVOMTDGetDeviceInfo(device, &info, sizeof info) != 0) {
    UPDT_LOG("%s(%d): fail to get device info", kFn, __LINE__);
    return -1;
  }
  gEraseBlockSize = info.erasesize;
  if (gEraseBlockSize == 0) {
    UPDT_LOG("%s(%d): gEraseBlockSize == 0", kFn, __LINE__);
    return -1;
  }
  // The global plan of gPartCount records is filled from the package files in gszUpdateDir.
  return updt::BuildPlan(fis, count, gEraseBlockSize, gszUpdateDir, gPatchInfo, gPartCount);
}

int UPDTNeedResize(const PATCH_INFO *plan, int count) {
  // A null plan never needs resizing.
  if (plan == nullptr) return 0;
  for (int i = 0; i < count; ++i)
    if (plan[i].balance < 0) return 1;
  return 0;
}

}  // extern "C"

// Writing the planned partitions: three tries of erase, write and verify
// each, then the new placement in the FIS directory.
#include <string>

#include "updater/engine.h"
#include "updater/layout.h"
#include "updater/log.h"
#include "updater/mtd.h"
#include "updater/operations.h"
#include "updater/state.h"

namespace {

// Prefix of every log line in this file.
constexpr char kFn[] = "UPDTDoPatch";

// Twice the data of the marked records before index end.
uint64_t MarkedBytes(int end) {
  // Each marked record counts twice because the copy and the verify each add its bytes to
  // gDoneBytes; marked records of 0x1000 and 0x800 before end give 0x3000.
  uint64_t sum = 0;
  for (int i = 0; i < end; ++i)
    if (gPatchInfo[i].fneedupdate) sum += 2 * uint64_t{gPatchInfo[i].datalen};
  return sum;
}

// One try k: erase, copy and verify. False on the first failure.
bool TryWrite(const PATCH_INFO &r, const char *device, const std::string &image, int k) {
  UPDT_LOG_AT(kFn, "Try to Erase MTD Partition(%s), [%d/%d]...", device, k, updt::kPatchTries);
  // Flash is erased before it is written, as a flash write cannot turn cleared bits back on.
  if (TAVOMTDErasePartition(device) != 0) {
    UPDT_LOG("%s: TAVOMTDErasePartition() fail", kFn);
    return false;
  }
  UPDT_LOG_AT(kFn, "Try to Write MTD Partition(%s), [%d/%d]...", device, k, updt::kPatchTries);
  // r.datalen is passed as the expected length to the copy and then to the verify.
  if (UPDTCopyFile(image.c_str(), device, r.datalen, updt::kCopyChunk) != 0) return false;
  UPDT_LOG_AT(kFn, "Try to Verify MTD Partition(%s), [%d/%d]...", device, k, updt::kPatchTries);
  return UPDTVerifyFile(image.c_str(), device, r.datalen, updt::kVerifyChunk) == 0;
}

// Places, writes (three tries) and records partition i. False on failure.
bool PatchPartition(int i) {
  const PATCH_INFO &r = gPatchInfo[i];
  const char *device = SzUPDTGetDeviceByName(r.part);
  if (device == nullptr) {
    UPDT_LOG("%s(%d): fail to get device path", kFn, __LINE__);
    return false;
  }
  // The device is moved to the planned start and size before the erase and the write.
  if (TAVOMTDModifyPartitionSize(device, r.start, r.size) != 0) {
    UPDT_LOG("%s: TAVOMTDModifyPartitionSize() fail", kFn);
    return false;
  }
  // A null file name leaves only the update directory and a slash.
  const std::string image = std::string(gszUpdateDir) + "/" + (r.file ? r.file : "");
  bool written = false;
  for (int k = 0; k < updt::kPatchTries && !written; ++k) {
    // Progress is reset at each try to the bytes of the partitions before i, so a failed try's
    // partial bytes are dropped instead of counted again.
    gDoneBytes = MarkedBytes(i);
    updt::ReportWriteProgress();
    written = TryWrite(r, device, image, k);
  }
  if (!written) {
    UPDT_LOG_AT(kFn, "Try to Update [%s] %d counts failed ...", device, updt::kPatchTries);
    return false;
  }
  // The directory entry is changed only after a verified write.
  FIS_MODIFY rec = updt::MakeFisModify(r.part, r.start, r.size, r.datalen);
  if (TAVOMTDModifyFISEntry(gszDevMtdPartition, &rec) != 0) {
    UPDT_LOG("%s: TAVOMTDModifyFISEntry() fail", kFn);
    return false;
  }
  UPDT_LOG("%s: Finish updating [%s]", kFn, r.part);
  return true;
}

}  // namespace

// fis and count are only checked; the work reads gPatchInfo and gPartCount, so the layout and plan
// must already be loaded. The first failing partition stops the run with -1, and partitions before
// it stay written.
extern "C" int UPDTDoPatch(const unsigned char *fis, int count) {
  if (fis == nullptr || count <= 0) {
    UPDT_LOG("%s(%d): parameter error ", kFn, __LINE__);
    return -1;
  }
  // Sizes are adjusted before any partition is unlocked or written.
  if (UPDTNeedResize(gPatchInfo, gPartCount)) {
    UPDT_LOG("%s(%d): NEED RESIZE THE PARTITION", kFn, __LINE__);
    if (ErrUPDTAdjustPartitionSize(gPatchInfo, gPartCount) != 0) {
      UPDT_LOG("%s(%d): fail to resize", kFn, __LINE__);
      return -1;
    }
  }
  if (UPDTUnlockAllPartition() != 0) {
    UPDT_LOG("%s: UPDTUnlockAllPartition() fail", kFn);
    return -1;
  }
  // Set once for the whole run; with the per-try reset, gDoneBytes reaches this total after the
  // last partition's verify.
  gTotalBytes = MarkedBytes(gPartCount);
  for (int i = 0; i < gPartCount; ++i) {
    if (!gPatchInfo[i].fneedupdate) {
      UPDT_LOG("%s: skip updating [%s]", kFn, gPatchInfo[i].part);
      continue;
    }
    if (!PatchPartition(i)) return -1;
  }
  return 0;
}

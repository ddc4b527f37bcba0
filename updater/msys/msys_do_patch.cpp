// Writing the planned partitions of the disk-on-chip, after a format to new
// sizes when an image outgrows its partition.
#include <sys/stat.h>

#include <algorithm>
#include <string>

#include "updater/engine.h"
#include "updater/fis.h"
#include "updater/layout.h"
#include "updater/log.h"
#include "updater/msys.h"
#include "updater/state.h"
#include "updater/status.h"

namespace {

constexpr char kFn[] = "UPDTMSysDoPatch";

// Size of the package file of record r, or -1 when the package has none.
long long PackageFileSize(const PATCH_INFO &r) {
  if (r.file == nullptr) return -1;
  const std::string path = std::string(gszUpdateDir) + "/" + r.file;
  struct stat st;
  if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  return static_cast<long long>(st.st_size);
}

// With group update there is no backup: every image must be in the package
// before the chip is formatted.
bool GroupPackageComplete() {
  for (int k = 0; k < gPartCount; ++k) {
    if (PackageFileSize(gPatchInfo[k]) < 0) {
      UPDT_LOG("%s(%d): failed to update. [%s] does not exist", kFn, __LINE__,
               gPatchInfo[k].file ? gPatchInfo[k].file : "(null)");
      return false;
    }
  }
  return true;
}

// Formats the chip to the sizes of the rebalanced plan.
bool FormatToPlan() {
  uint32_t units[UPDT_MSYS_PARTS] = {};
  for (int k = 0; k < gPartCount && k < UPDT_MSYS_PARTS; ++k) units[k] = updt::MSysUnits(gPatchInfo[k].size);
  return UPDTMSysFormat(units, UPDT_MSYS_PARTS) == 0;
}

// Writes partition k: its package file, or else the data of its backup
// (the partition as it was before the format). The chip's driver keeps
// nothing beyond a partition's data length, so the units that hold the
// data restore it whole; they also fit a partition that gave its spare
// units to another.
bool WritePartition(int k, const unsigned char *entry) {
  const PATCH_INFO &r = gPatchInfo[k];
  std::string image, cmd;
  uint64_t bytes;
  if (long long size = PackageFileSize(r); size >= 0) {
    image = std::string(gszUpdateDir) + "/" + r.file;
    cmd = updt::MSysWriteCommand(image, k, 0);
    bytes = static_cast<uint64_t>(size);
  } else {
    char name[FIS_NAME_SIZE];
    UPDTFisName(entry, name);
    if (!updt::BackupFileIsTrusted(gszUpdateDir, name, UPDTFisWord(entry, FIS_OFF_SIZE), kFn)) return false;
    const uint32_t units =
        std::min(updt::MSysUnits(UPDTFisWord(entry, FIS_OFF_DATA_LENGTH)), updt::MSysUnits(r.size));
    if (units == 0) {
      UPDT_LOG("%s: [%s] holds no data", kFn, r.part);
      return true;
    }
    image = std::string(gszUpdateDir) + "/" + updt::kBackupDirName + "/mtd_" + name;
    cmd = updt::MSysWriteCommand(image, k, units);
    bytes = uint64_t{units} * UPDT_MSYS_UNIT_BYTES;
  }
  UPDT_LOG("szCmd=[%s]", cmd.c_str());
  return updt::MSysWriteAndCheck(cmd, image, k, bytes, kFn);
}

}  // namespace

extern "C" int UPDTMSysDoPatch(const unsigned char *table, int count, int *repartitioned) {
  if (table == nullptr || count <= 0 || repartitioned == nullptr || count < gPartCount) {
    UPDT_LOG("%s(%d): parameter error ", kFn, __LINE__);
    return -1;
  }
  *repartitioned = 0;
  if (UPDTNeedResize(gPatchInfo, gPartCount)) {
    UPDT_LOG("%s(%d): NEED RE-PARTITION!!", kFn, __LINE__);
    if (gfGroupUpdate && !GroupPackageComplete()) return -1;
    if (ErrUPDTAdjustPartitionSize(gPatchInfo, gPartCount) != 0) {
      UPDT_LOG("%s(%d): fail to resize", kFn, __LINE__);
      return -1;
    }
    // Set before the format is asked for: a format that fails halfway may
    // have changed the chip all the same, and the roll-back must then
    // format it back.
    *repartitioned = 1;
    if (!FormatToPlan()) {
      UPDT_LOG("%s(%d): fail to resize", kFn, __LINE__);
      return -1;
    }
  }
  for (int k = 0; k < gPartCount; ++k) {
    if (!*repartitioned && !gPatchInfo[k].fneedupdate) {
      UPDT_LOG("%s: skip updating [%s]", kFn, gPatchInfo[k].part);
      continue;
    }
    if (!WritePartition(k, updt::FisEntry(table, static_cast<size_t>(k)))) return -1;
    (void)UPDTSetProgress('P', 65 + 5 * k);
    UPDT_LOG("%s: Finish updating [%s]", kFn, gPatchInfo[k].part);
  }
  return 0;
}

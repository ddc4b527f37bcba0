// Putting the old contents and FIS entries of every planned partition back
// from the backup directory.
#include <string>

#include "updater/engine.h"
#include "updater/execute.h"
#include "updater/fis.h"
#include "updater/layout.h"
#include "updater/log.h"
#include "updater/mtd.h"
#include "updater/operations.h"
#include "updater/state.h"

namespace {

constexpr char kFn[] = "UPDTRollBack";

// Restores partition i of the plan from its old entry. False on failure.
bool RestorePartition(int i, const unsigned char *fis, int count) {
  const PATCH_INFO &r = gPatchInfo[i];
  int idx = GetIdxByName(r.part, fis, count);
  if (idx < 0) {
    UPDT_LOG("%s(%d): get idx of partition %d [%s] fail", kFn, __LINE__, i, r.part ? r.part : "(null)");
    return false;
  }
  const char *device = SzUPDTGetDeviceByName(r.part);
  if (device == nullptr) {
    UPDT_LOG("%s(%d): fail to get device path", kFn, __LINE__);
    return false;
  }
  const unsigned char *e = updt::FisEntry(fis, idx);
  char name[FIS_NAME_SIZE];
  UPDTFisName(e, name);
  const uint32_t base = UPDTFisWord(e, FIS_OFF_FLASH_BASE);
  const uint32_t size = UPDTFisWord(e, FIS_OFF_SIZE);
  const uint32_t length = UPDTFisWord(e, FIS_OFF_DATA_LENGTH);

  // Checked before the partition is touched: a backup that cannot be
  // trusted leaves the partition as the patch left it.
  if (!updt::BackupFileIsTrusted(gszUpdateDir, name, size, kFn)) return false;
  if (TAVOMTDModifyPartitionSize(device, base, size) != 0) {
    UPDT_LOG("%s: TAVOMTDModifyPartitionSize() fail", kFn);
    return false;
  }
  UPDT_LOG_AT(kFn, "TAVOMTDErasePartition(%s)...", device);
  if (TAVOMTDErasePartition(device) != 0) {
    UPDT_LOG("%s: TAVOMTDErasePartition() fail", kFn);
    return false;
  }
  std::string cmd = updt::RestoreCommand(gszUpdateDir, name, device);
  UPDT_LOG("%s(%d): command=[%s]", kFn, __LINE__, cmd.c_str());
  if (updt::RunCommand(cmd) != 0) return false;
  // A restore is read back like a write: a partition that does not hold its
  // backup afterwards is a failed roll-back, and the backup is then kept.
  const std::string backup = std::string(gszUpdateDir) + "/" + updt::kBackupDirName + "/mtd_" + name;
  if (!updt::DeviceHoldsFile(backup, device, size, kFn)) {
    UPDT_LOG("%s(%d): partition [%s] does not hold its backup after the restore", kFn, __LINE__, name);
    return false;
  }
  FIS_MODIFY rec = updt::MakeFisModify(name, base, size, length);
  if (TAVOMTDModifyFISEntry(gszDevMtdPartition, &rec) != 0) {
    UPDT_LOG("%s: TAVOMTDModifyFISEntry() fail", kFn);
    return false;
  }
  return true;
}

}  // namespace

extern "C" int UPDTRollBack(const unsigned char *fis, int count) {
  if (fis == nullptr || count <= 0) {
    UPDT_LOG("%s(%d): parameter error ", kFn, __LINE__);
    return -1;
  }
  if (UPDTUnlockAllPartition() != 0) {
    UPDT_LOG("%s: UPDTUnlockAllPartition() fail", kFn);
    return -1;
  }
  for (int i = 0; i < gPartCount; ++i) {
    if (!gPatchInfo[i].fneedupdate) {
      UPDT_LOG("%s: skip recoverying [%s]", kFn, gPatchInfo[i].part);
      continue;
    }
    if (!RestorePartition(i, fis, count)) return -1;
  }
  return 0;
}

// Restoring the flash from the sealed backup of an interrupted update, at
// the start of a run and before anything else touches the flash.
#include <strings.h>

#include <string>

#include "updater/backup_seal.h"
#include "updater/driver.h"
#include "updater/engine.h"
#include "updater/layout.h"
#include "updater/log.h"
#include "updater/mtd.h"
#include "updater/state.h"
#include "updater/status.h"

namespace {

constexpr char kFn[] = "UPDTRecoverInterruptedUpdate";

std::string BackupFile(const std::string &package_dir, const std::string &name) {
  return package_dir + "/" + updt::kBackupDirName + "/mtd_" + name;
}

// Brings one partition back to its backup: left alone when it already
// holds it; otherwise erased, written and read back, with the updater's
// three tries.
bool RestoreNorPartition(const std::string &package_dir, const updt::SealedPartition &p, const char *device) {
  const std::string file = BackupFile(package_dir, p.name);
  bool unreadable = false;
  if (updt::DeviceHoldsFile(file, device, p.size, kFn, &unreadable)) {
    UPDT_LOG("%s(%d): recovery: [%s] holds its backup", kFn, __LINE__, p.name.c_str());
    return true;
  }
  for (int k = 0; k < updt::kPatchTries; ++k) {
    UPDT_LOG("%s(%d): recovery: restoring [%s] on %s, [%d/%d]", kFn, __LINE__, p.name.c_str(), device, k,
             updt::kPatchTries);
    if (TAVOMTDErasePartition(device) != 0) continue;
    if (!updt::WriteFileToDevice(file, device, kFn)) continue;
    if (updt::DeviceHoldsFile(file, device, p.size, kFn)) return true;
  }
  UPDT_LOG("%s(%d): recovery: [%s] could not be restored", kFn, __LINE__, p.name.c_str());
  return false;
}

// Every partition is placed where the old directory had it and brought
// back to its backup; the directory itself comes last, so that until then
// the chip's directory and the seal both still describe what is restored.
int RecoverNor(const std::string &package_dir, const updt::SealedBackup &backup) {
  if (UPDTUnlockAllPartition() != 0) {
    UPDT_LOG("%s: UPDTUnlockAllPartition() fail", kFn);
    return -1;
  }
  const updt::SealedPartition *directory = nullptr;
  for (const updt::SealedPartition &p : backup.parts) {
    const char *device = SzUPDTGetDeviceByName(p.name.c_str());
    if (device == nullptr) {
      UPDT_LOG("%s(%d): fail to get device path", kFn, __LINE__);
      return -1;
    }
    if (strcasecmp(device, gszDevMtdPartition) == 0) {
      directory = &p;
      continue;
    }
    if (TAVOMTDModifyPartitionSize(device, p.base, p.size) != 0) {
      UPDT_LOG("%s: TAVOMTDModifyPartitionSize() fail", kFn);
      return -1;
    }
    if (!RestoreNorPartition(package_dir, p, device)) return -1;
  }
  if (directory == nullptr) {
    UPDT_LOG("%s(%d): recovery: the backup holds no FIS directory", kFn, __LINE__);
    return -1;
  }
  if (TAVOMTDUnlockPartition(gszDevMtdPartition) != 0) {
    UPDT_LOG("%s: TAVOMTDUnlockPartition(%s) fail", kFn, gszDevMtdPartition);
    return -1;
  }
  return RestoreNorPartition(package_dir, *directory, gszDevMtdPartition) ? 0 : -1;
}

void Report(const char *message) {
  UPDT_LOG("%s", message);
  UPDTLog(message);
}

}  // namespace

extern "C" int UPDTRecoverInterruptedUpdate(void) {
  const std::string package_dir = gszUpdateDir;
  if (!updt::BackupIsSealed(package_dir)) return 0;
  UPDT_LOG("%s(%d): the sealed backup of an interrupted update is in [%s/%s]", kFn, __LINE__,
           package_dir.c_str(), updt::kBackupDirName);
  Report("Restoring the flash from the backup of an interrupted update...");
  updt::SealedBackup backup;
  int rc = -1;
  if (updt::ReadSealedBackup(package_dir, &backup, kFn)) {
    const bool doc = UPDTIsMSys() != 0;
    if (doc != (backup.kind == updt::FlashKind::kDoc))
      UPDT_LOG("%s(%d): the backup was taken from another kind of flash", kFn, __LINE__);
    else
      rc = doc ? updt::RecoverDocFromBackup(package_dir, backup) : RecoverNor(package_dir, backup);
  }
  if (rc != 0) {
    Report("The flash could not be restored from the backup of an interrupted update; the backup is kept.");
    return -1;
  }
  Report("The flash was restored from the backup of an interrupted update.");
  updt::DiscardBackup(package_dir);
  return 1;
}

// Restoring a disk-on-chip from the sealed backup of an update that was
// interrupted: the chip is put back to the backup's partition sizes when
// they differ, and every partition that does not hold its backup is
// rewritten and read back.
#include <string>

#include "updater/backup_seal.h"
#include "updater/engine.h"
#include "updater/log.h"
#include "updater/msys.h"

namespace updt {

namespace {

constexpr char kFn[] = "RecoverDocFromBackup";

// Whether the chip's partitions have the sizes of the backup's; false also
// (logged) when the sizes cannot be read.
bool SizesMatch(const SealedBackup &backup, bool *matched) {
  uint32_t sizes[UPDT_MSYS_PARTS], lengths[UPDT_MSYS_PARTS];
  if (!MSysReadSizes(sizes, lengths, kFn)) return false;
  *matched = true;
  for (int k = 0; k < UPDT_MSYS_PARTS; ++k) {
    const SealedPartition &p = backup.parts[static_cast<size_t>(k)];
    if (sizes[k] != p.size) {
      UPDT_LOG("recovery: mtd%d [%s] has 0x%08X bytes, its backup 0x%08X", k, p.name.c_str(), sizes[k],
               p.size);
      *matched = false;
    }
  }
  return true;
}

bool FormatToBackup(const SealedBackup &backup) {
  uint32_t units[UPDT_MSYS_PARTS];
  for (int k = 0; k < UPDT_MSYS_PARTS; ++k) units[k] = MSysUnits(backup.parts[static_cast<size_t>(k)].size);
  UPDT_LOG("recovery: formatting the chip to the partition sizes of the backup");
  return UPDTMSysFormat(units, UPDT_MSYS_PARTS) == 0;
}

// Puts partition k back from its backup unless it already holds it (a
// formatted chip holds nothing).
bool RecoverPartition(const std::string &package_dir, int k, const SealedPartition &p, bool formatted) {
  const std::string file = package_dir + "/" + kBackupDirName + "/mtd_" + p.name;
  if (!formatted) {
    bool unreadable = false;
    if (DeviceHoldsFile(file, MSysDevice(k).c_str(), p.size, kFn, &unreadable)) {
      UPDT_LOG("recovery: mtd%d [%s] holds its backup", k, p.name.c_str());
      return true;
    }
    if (unreadable) return false;
    UPDT_LOG("recovery: mtd%d [%s] differs from its backup", k, p.name.c_str());
  }
  const std::string cmd = MSysRestoreCommand(package_dir, p.name, k);
  UPDT_LOG("recovery: command=[%s]", cmd.c_str());
  if (!MSysWriteAndCheck(cmd, file, k, p.size, kFn)) return false;
  UPDT_LOG("recovery: mtd%d [%s] restored", k, p.name.c_str());
  return true;
}

}  // namespace

int RecoverDocFromBackup(const std::string &package_dir, const SealedBackup &backup) {
  if (backup.kind != FlashKind::kDoc || backup.parts.size() != UPDT_MSYS_PARTS) {
    UPDT_LOG("recovery: the backup is not of a disk-on-chip with %d partitions", UPDT_MSYS_PARTS);
    return -1;
  }
  bool matched = false;
  if (!SizesMatch(backup, &matched)) {
    UPDT_LOG("recovery: failed: the chip's partition sizes cannot be read");
    return -1;
  }
  if (!matched && !FormatToBackup(backup)) {
    UPDT_LOG("recovery: failed: the chip cannot be formatted to the sizes of the backup");
    return -1;
  }
  for (int k = 0; k < UPDT_MSYS_PARTS; ++k) {
    const SealedPartition &p = backup.parts[static_cast<size_t>(k)];
    if (!RecoverPartition(package_dir, k, p, !matched)) {
      UPDT_LOG("recovery: failed at mtd%d [%s]", k, p.name.c_str());
      return -1;
    }
  }
  UPDT_LOG("recovery: the chip holds the backup of %s/%s", package_dir.c_str(), kBackupDirName);
  return 0;
}

}  // namespace updt

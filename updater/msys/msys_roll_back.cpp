// Putting the disk-on-chip back as the backup holds it.
#include <string>

#include "updater/engine.h"
#include "updater/fis.h"
#include "updater/layout.h"
#include "updater/log.h"
#include "updater/msys.h"
#include "updater/state.h"
#include "updater/status.h"

namespace {

constexpr char kFn[] = "UPDTMSysRollBack";

// Whether the backup of every partition of the old table may be written
// back: checked before the chip is touched.
bool BackupsTrusted(const unsigned char *old_table) {
  for (int k = 0; k < gPartCount; ++k) {
    const unsigned char *entry = updt::FisEntry(old_table, static_cast<size_t>(k));
    char name[FIS_NAME_SIZE];
    UPDTFisName(entry, name);
    if (!updt::BackupFileIsTrusted(gszUpdateDir, name, UPDTFisWord(entry, FIS_OFF_SIZE), kFn)) return false;
  }
  return true;
}

// Restores partition k from the backup of its old entry and reads it back.
bool RestorePartition(int k, const unsigned char *entry) {
  char name[FIS_NAME_SIZE];
  UPDTFisName(entry, name);
  const uint32_t size = UPDTFisWord(entry, FIS_OFF_SIZE);
  const std::string cmd = updt::MSysRestoreCommand(gszUpdateDir, name, k);
  UPDT_LOG("%s(%d): command=[%s]", kFn, __LINE__, cmd.c_str());
  const std::string backup = std::string(gszUpdateDir) + "/" + updt::kBackupDirName + "/mtd_" + name;
  return updt::MSysWriteAndCheck(cmd, backup, k, size, kFn);
}

}  // namespace

extern "C" int UPDTMSysRollBack(const unsigned char *old_table, int count, int repartitioned) {
  if (old_table == nullptr || count <= 0 || count < gPartCount) {
    UPDT_LOG("%s(%d): parameter error ", kFn, __LINE__);
    return -1;
  }
  if (!BackupsTrusted(old_table)) return -1;
  if (repartitioned) {
    uint32_t units[UPDT_MSYS_PARTS] = {};
    for (int k = 0; k < count && k < UPDT_MSYS_PARTS; ++k)
      units[k] =
          updt::MSysUnits(UPDTFisWord(updt::FisEntry(old_table, static_cast<size_t>(k)), FIS_OFF_SIZE));
    if (UPDTMSysFormat(units, UPDT_MSYS_PARTS) != 0) {
      UPDT_LOG("%s(%d): fail to resize", kFn, __LINE__);
      return -1;
    }
  }
  for (int k = 0; k < gPartCount; ++k) {
    if (!RestorePartition(k, updt::FisEntry(old_table, static_cast<size_t>(k)))) return -1;
    (void)UPDTSetProgress('P', 65 + 5 * k);
    UPDT_LOG("%s: Finish updating [%s]", kFn, gPatchInfo[k].part);
  }
  return 0;
}

// Saving every partition of the FIS directory into the package's backup
// directory before anything is written.
#include "updater/backup_seal.h"
#include "updater/driver.h"
#include "updater/engine.h"
#include "updater/execute.h"
#include "updater/fis.h"
#include "updater/log.h"
#include "updater/operations.h"
#include "updater/state.h"
#include "updater/status.h"

extern "C" int UPDTBackupOldPartition(const unsigned char *fis, int count) {
  static const char kFn[] = "UPDTBackupOldPartition";
  if (fis == nullptr || count <= 0) {
    UPDT_LOG("%s(%d): parameter error ", kFn, __LINE__);
    return -1;
  }
  // The sealed backup of an interrupted update is the only complete copy of
  // the old firmware: it is restored at the start of a run, never replaced
  // by a copy of the flash that update left behind.
  if (updt::BackupIsSealed(gszUpdateDir)) {
    UPDT_LOG("%s(%d): the sealed backup of an interrupted update is in [%s/%s]; it is kept", kFn, __LINE__,
             gszUpdateDir, updt::kBackupDirName);
    return -1;
  }
  std::string cmd = updt::BackupPrepareCommand(gszUpdateDir);
  UPDT_LOG("szCmd=[%s]", cmd.c_str());
  if (updt::RunCommand(cmd) != 0 || !updt::BackupDirIsPrivate(gszUpdateDir, kFn)) return -1;

  updt::SealedBackup seal;
  seal.kind = UPDTIsMSys() ? updt::FlashKind::kDoc : updt::FlashKind::kNor;
  for (int k = 0; k < count; ++k) {
    char name[FIS_NAME_SIZE];
    const unsigned char *e = updt::FisEntry(fis, k);
    UPDTFisName(e, name);
    seal.parts.push_back({name, UPDTFisWord(e, FIS_OFF_FLASH_BASE), UPDTFisWord(e, FIS_OFF_SIZE),
                          UPDTFisWord(e, FIS_OFF_DATA_LENGTH), 0});
    const char *device = SzUPDTGetDeviceByName(name);
    if (device == nullptr) {
      UPDT_LOG("%s(%d): fail to get device path", kFn, __LINE__);
      return -1;
    }
    cmd = updt::BackupCommand(device, gszUpdateDir, name);
    UPDT_LOG("%s(%d): command=[%s]", kFn, __LINE__, cmd.c_str());
    if (updt::RunCommand(cmd) != 0) return -1;
    (void)UPDTSetProgress('P', 30 + 5 * k);
  }
  // Flushed and sealed before anything is erased: from here on a power cut
  // leaves a backup the next run restores from.
  return updt::SealBackup(gszUpdateDir, seal, kFn) ? 0 : -1;
}

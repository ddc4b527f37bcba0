// Saving every partition of the FIS directory into the package's backup
// directory before anything is written.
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
  std::string cmd = updt::BackupPrepareCommand(gszUpdateDir);
  UPDT_LOG("szCmd=[%s]", cmd.c_str());
  if (updt::RunCommand(cmd) != 0 || !updt::BackupDirIsPrivate(gszUpdateDir, kFn)) return -1;

  for (int k = 0; k < count; ++k) {
    char name[FIS_NAME_SIZE];
    UPDTFisName(updt::FisEntry(fis, k), name);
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
  return 0;
}

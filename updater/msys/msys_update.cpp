// The whole update of a disk-on-chip unit: partition table, plan, backup,
// write, configuration, and the roll-back when the write or the
// configuration fails.
#include <cstdio>
#include <string>

#include "updater/backup_seal.h"
#include "updater/engine.h"
#include "updater/execute.h"
#include "updater/fis.h"
#include "updater/log.h"
#include "updater/msys.h"
#include "updater/operations.h"
#include "updater/result.h"
#include "updater/state.h"
#include "updater/status.h"

namespace {

constexpr char kFn[] = "UPDTMSysUpdate";

// Writes, configures and ends the run well; returns 0 or the code of the
// first failure (20 write, 17 configuration).
int WriteAndConfigure(char *phase, const unsigned char *table, int count, int *repartitioned) {
  (void)UPDTSetProgress('P', 60);
  if (UPDTMSysDoPatch(table, count, repartitioned) != 0) {
    UPDT_LOG("%s(%d): fail to patch new binaries!!", kFn, __LINE__);
    return UPDT_ERR_WRITE;
  }
  UPDT_LOG("%s(%d): Turn on the reinstall library flag...!!", kFn, __LINE__);
  (void)UPDTSetProgress('P', 100);
  *phase = 'C';
  (void)UPDTSetProgress('C', 0);
  if (!gfGroupUpdate && UPDTUpdateConfig() == -1) return UPDT_ERR_CONFIG;
  (void)UPDTSetProgress('C', 100);
  updt::MoveArchiveIntoPlace(kFn);
  *phase = 'R';
  (void)UPDTSetProgress('R', 0);
  static const char kDone[] = "Congratulation!! The update has been completed!!";
  UPDT_LOG("%s", kDone);
  UPDTLog(kDone);
  return UPDT_SUCCESS;
}

// Rolls the chip back after the failure `result`. Returns false when the
// roll-back did not complete.
bool RollBack(int result, const unsigned char *table, int count, int repartitioned) {
  UPDT_LOG("%s(%d): rolling back after result %d", kFn, __LINE__, result);
  const bool done = UPDTMSysRollBack(table, count, repartitioned) == 0;
  if (!done) UPDT_LOG("%s: UPDTRollBack() fail", kFn);
  UPDT_LOG("%s(%d): Turn on the reinstall library flag...!!", kFn, __LINE__);
  return done;
}

}  // namespace

extern "C" int UPDTMSysUpdate(char *phase) {
  char own_phase = 'A';
  if (phase == nullptr) phase = &own_phase;
  *phase = 'P';
  (void)UPDTSetProgress('P', 0);
  unsigned char table[UPDT_MSYS_TABLE_BYTES];
  const int count = UPDTMSysGetPartitionInfo(table);
  if (count < 0) return UPDT_ERR_PARTITION_INFO;
  updt::LogFisEntries(table, count);

  (void)UPDTSetProgress('P', 10);
  if (UPDTMSysInitPatchInfo(table, count) != 0) {
    UPDT_LOG("%s(%d): fail to initialize patch info ", kFn, __LINE__);
    return UPDT_ERR_PATCH_PLAN;
  }
  (void)UPDTSetProgress('P', 20);
  // The backup is sealed before it returns: from here on it is the trusted
  // copy of the old firmware until the update ends or is rolled back.
  if (!gfGroupUpdate && UPDTBackupOldPartition(table, count) != 0) {
    UPDT_LOG("%s(%d): fail to backup old patch info ", kFn, __LINE__);
    return UPDT_ERR_BACKUP;
  }

  int repartitioned = 0;
  int result = WriteAndConfigure(phase, table, count, &repartitioned);
  if (result != UPDT_SUCCESS && !gfGroupUpdate && !RollBack(result, table, count, repartitioned)) {
    const std::string msg = updt::BackupKeptMessage(gszUpdateDir);
    char first[64];
    std::snprintf(first, sizeof first, "The update failed with result %d", result);
    UPDT_LOG("%s", first);
    UPDTLog(first);
    UPDT_LOG("%s", msg.c_str());
    UPDTLog(msg.c_str());
    return UPDT_ERR_ROLLBACK;
  }
  updt::DiscardBackup(gszUpdateDir);
  return result;
}

// Operations of the analysis, flash engine, disk-on-chip path and migration
// that the driver calls. Each returns its failure as described here; an
// operation that this build does not contain yet logs that it is not
// available and reports failure.
#ifndef UPDATER_OPERATIONS_H
#define UPDATER_OPERATIONS_H

#include "tavosdk/base.h"
#include "tavosdk/net.h"
#include "updater/mtd.h"

#ifdef __cplusplus
extern "C" {
#endif

// Accepts (0) or refuses (an UPDT_RESULT code) the package in gszUpdateDir
// and sets the migration flags.
TAVO_MUST_CHECK int ErrUPDTIAnalyze(void);

// Rewrites the FIS directory from the built-in default table; negative on
// failure.
TAVO_MUST_CHECK int RecoverFISDirTable_K53GPlus_V284(void);

// TAVOMTDGetPartitionInfo, which reads the FIS directory, is declared with
// its contract in mtd.h.

// Plans the flash write from the old FIS directory (count raw entries):
// takes the erase block size from the "FIS Directory" device and fills
// gPatchInfo with each partition's place, image size, balance and whether it
// must be written. Returns 0, or -1 (logged) on bad arguments, when the
// device cannot be asked or no plan can be made; gPatchInfo may then be
// partly filled and must not be used.
TAVO_MUST_CHECK int UPDTInitPatchInfo(const unsigned char *fis, int count);

// Saves every partition of the old FIS directory (count raw entries) as
// "<gszUpdateDir>/b@ckup/mtd_<entry name>" in a fresh private directory,
// moving the progress record on per partition. Returns 0, or -1 (logged)
// on bad arguments, a device that cannot be named or a copy that fails;
// the backups made so far are left in place.
TAVO_MUST_CHECK int UPDTBackupOldPartition(const unsigned char *fis, int count);

// Writes the planned partitions: rebalances the plan when an image does not
// fit, unlocks the partitions, then for each partition marked for writing
// places it, erases, copies and verifies its image (up to three tries) and
// rewrites its FIS entry. Returns 0, or -1 (logged) at the first failure: the
// partitions are then left unlocked, the ones before the failure written and
// the failing one in whatever state its last try left, for UPDTRollBack.
TAVO_MUST_CHECK int UPDTDoPatch(const unsigned char *fis, int count);

// Puts every partition marked for writing back from its backup: checks that
// the backup file can be trusted, restores the partition's old place from
// its entry in the old FIS directory (count raw entries), erases it, copies
// the backup onto it and rewrites its FIS entry. Returns 0, or -1 (logged)
// at the first failure; the partitions restored before it stay restored and
// the rest as the patch left them, unlocked.
TAVO_MUST_CHECK int UPDTRollBack(const unsigned char *fis, int count);

// The whole flash and configuration work on disk-on-chip units (msys.h):
// partition table, plan, sealed backup, write, configuration, and the
// roll-back of a failed write or configuration; moves *phase to P, C and R
// as it goes. Returns 0 or the UPDT_RESULT code of the first failure; the
// backup is discarded unless a roll-back did not complete, which keeps it
// for the next start and returns UPDT_ERR_ROLLBACK. The data-volume archive
// is moved into place only after success.
TAVO_MUST_CHECK int UPDTMSysUpdate(char *phase);

// Pre-flash service fix-ups; negative on failure.
TAVO_MUST_CHECK int UpdateFTPPassivePortRange(void);
TAVO_MUST_CHECK int UpdateRsyncdConf(void);
TAVO_MUST_CHECK int CheckAndUpdateRsyncdSecrets(void);
TAVO_MUST_CHECK int CheckAndUpdateSmmspGroup(void);

// Database upgrade after a flash write; every command is attempted and the
// outcome does not change the result of the run: always returns 0.
int UPDTUpgradeDatabase(void);

// The configuration migration; -1 on failure.
TAVO_MUST_CHECK int UPDTUpdateConfig(void);

// TAVONetSetMTUValue, which stores an interface's MTU and applies it on a
// gigabit link, is the library's (tavosdk/net.h).

#ifdef __cplusplus
}
#endif

#endif

// Operations of the analysis, flash engine, disk-on-chip path and migration
// that the driver calls. Each returns its failure as described here; an
// operation that this build does not contain yet logs that it is not
// available and reports failure.
#ifndef UPDATER_OPERATIONS_H
#define UPDATER_OPERATIONS_H

#ifdef __cplusplus
extern "C" {
#endif

// Accepts (0) or refuses (an UPDT_RESULT code) the package in gszUpdateDir
// and sets the migration flags.
int ErrUPDTIAnalyze(void);

// Rewrites the FIS directory from the built-in default table; negative on
// failure.
int RecoverFISDirTable_K53GPlus_V284(void);

// Reads the FIS directory of device: returns the number of entries (negative
// on failure) and stores entries x 256 in *bytes. With a null buffer and size
// 0 it only counts; otherwise copies the raw entries into buf.
int TAVOMTDGetPartitionInfo(const char *device, unsigned char *buf, int size, int *bytes);

// Flash engine steps on the old FIS directory (raw entries) and gPatchInfo;
// each returns a negative value on failure.
int UPDTInitPatchInfo(const unsigned char *fis, int count);
int UPDTBackupOldPartition(const unsigned char *fis, int count);
int UPDTDoPatch(const unsigned char *fis, int count);
int UPDTRollBack(const unsigned char *fis, int count);

// The whole flash and configuration work on disk-on-chip units; moves
// *phase to P, C and R as it goes and returns 0 or an UPDT_RESULT code.
int UPDTMSysUpdate(char *phase);

// Pre-flash service fix-ups; negative on failure.
int UpdateFTPPassivePortRange(void);
int UpdateRsyncdConf(void);
int CheckAndUpdateRsyncdSecrets(void);
int CheckAndUpdateSmmspGroup(void);

// Database upgrade after a flash write; its outcome does not change the
// result of the run.
int UPDTUpgradeDatabase(void);

// The configuration migration; -1 on failure.
int UPDTUpdateConfig(void);

// Stores an interface's MTU and applies it on a gigabit link; negative on
// failure.
int TAVONetSetMTUValue(const char *value, const char *interface_name);

#ifdef __cplusplus
}
#endif

#endif

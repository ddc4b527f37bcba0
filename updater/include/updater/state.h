// Process-wide state of an update run.
#ifndef UPDATER_STATE_H
#define UPDATER_STATE_H

#ifdef __cplusplus
extern "C" {
#endif

extern char gszUpgradeVolume[32];  // data volume, "/volume1" unless -v
extern char gszUpdateDir[256];     // package directory, absolute after start-up
extern int gfGroupUpdate;          // -g given
extern int gfJunior;               // junior hardware

// Migration flags, set by the package analysis from the old build: the one
// list of them, as X(name, start value).
#define UPDT_MIGRATION_FLAGS(X) \
  X(fRemoveRcAtalk, 0)          \
  X(fRemovePapdConf, 0)         \
  X(fAddFtpAccount, 0)          \
  X(fRemoveProfile, 0)          \
  X(fRemoveJumboFrameRc, 0)     \
  X(fResetWriteable, 0)         \
  X(fFixMTUValue, 0)            \
  X(fSetMTUValue, 0)            \
  X(fRecoverFISDir, 0)          \
  X(fUpdateFTPPortRange, 0)     \
  X(nPgsqlPhotoUpgrade, 0)      \
  X(fDropMediaserverDb, 0)      \
  X(fPgsqlDumpReindex, 0)       \
  X(fUpdateRsyncdConf, 0)       \
  X(fCheckRsyncdSecrets, 0)     \
  X(fCheckSmmspGroup, 0)        \
  X(fDriverBuffer, 1)

#define UPDT_DECLARE_MIGRATION_FLAG(name, start) extern int name;
UPDT_MIGRATION_FLAGS(UPDT_DECLARE_MIGRATION_FLAG)
#undef UPDT_DECLARE_MIGRATION_FLAG

#ifdef __cplusplus
}

#include <span>

namespace updt {

// One migration flag: its name, the variable and its start value.
struct MigrationFlag {
  const char *name;
  int *flag;
  int start;
};

// Every migration flag, in the order of UPDT_MIGRATION_FLAGS.
std::span<const MigrationFlag> MigrationFlags();

}  // namespace updt
#endif

#endif

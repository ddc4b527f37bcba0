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

// Migration flags, set by the package analysis from the old build. All start
// at 0 except fDriverBuffer, which starts at 1.
extern int fRemoveRcAtalk;
extern int fRemovePapdConf;
extern int fAddFtpAccount;
extern int fRemoveProfile;
extern int fRemoveJumboFrameRc;
extern int fResetWriteable;
extern int fFixMTUValue;
extern int fSetMTUValue;
extern int fRecoverFISDir;
extern int fUpdateFTPPortRange;
extern int nPgsqlPhotoUpgrade;
extern int fDropMediaserverDb;
extern int fPgsqlDumpReindex;
extern int fUpdateRsyncdConf;
extern int fCheckRsyncdSecrets;
extern int fCheckSmmspGroup;
extern int fDriverBuffer;

#ifdef __cplusplus
}
#endif

#endif

// Process-wide state of an update run.
#include "updater/state.h"

extern "C" {

char gszUpgradeVolume[32];
char gszUpdateDir[256];
int gfGroupUpdate;
int gfJunior;

int fRemoveRcAtalk;
int fRemovePapdConf;
int fAddFtpAccount;
int fRemoveProfile;
int fRemoveJumboFrameRc;
int fResetWriteable;
int fFixMTUValue;
int fSetMTUValue;
int fRecoverFISDir;
int fUpdateFTPPortRange;
int nPgsqlPhotoUpgrade;
int fDropMediaserverDb;
int fPgsqlDumpReindex;
int fUpdateRsyncdConf;
int fCheckRsyncdSecrets;
int fCheckSmmspGroup;
int fDriverBuffer = 1;

}  // extern "C"

// Changing a backup account's access to the rsync daemon: the daemon is
// stopped, the auth users line and the secrets file are brought in step,
// and the daemon is started again.
#define TAVO_MODULE "netbkp_set_server_passwd"
#include "tavo/error.h"

#include <syslog.h>
#include <unistd.h>

#include "tavo/netbkp_files.h"
#include "tavo/syslog.h"
#include "tavosdk/conffile.h"
#include "tavosdk/netbkp.h"
#include "tavosdk/proc.h"

namespace {

constexpr char kFn[] = "TAVONetBackupSetServerPasswd";
constexpr char kSecretsLine[] = "secrets file = /etc/rsyncd.secrets";

// Whether the arguments op needs are given and may be written into the
// files.
bool ArgumentsOk(const char *oldname, const char *newname, const char *secret, int op) {
  using tavo::netbkp::NameOk;
  using tavo::netbkp::SecretOk;
  switch (op) {
    case NETBKP_OP_ADD:
      return NameOk(newname) && SecretOk(secret);
    case NETBKP_OP_SET:
      return NameOk(oldname) && NameOk(newname) && SecretOk(secret);
    case NETBKP_OP_DEL:
      return NameOk(oldname);
    default:
      return false;
  }
}

// Runs the daemon's start script with action; true when it exited with 0.
bool Script(const char *action) {
  return TLIBProcExec(tavo::netbkp::kScript, action, nullptr, nullptr, nullptr) == 0;
}

// Makes sure the daemon's configuration names the secrets file. Returns 0
// or -1 (logged).
int EnsureSecretsLine() {
  char line[256];
  const int found = TLIBFileGetLine(tavo::netbkp::kConf, kSecretsLine, line, sizeof line, 0);
  if (found < 0) {
    tavo::SysLog(LOG_ERR, "%s %s(%d): TLIBFileGetLine(szFile=[%s], szKey=[%s]) failed", TAVO_MODULE, kFn,
                 __LINE__, tavo::netbkp::kConf, kSecretsLine);
    return -1;
  }
  if (found == 0 && TLIBFileAddLine(tavo::netbkp::kConf, nullptr, kSecretsLine, LINE_ADD_AFTER) < 0) {
    tavo::SysLog(LOG_ERR, "%s %s(%d): TLIBFileAddLine(szFile=[%s], szLine=[%s]) failed", TAVO_MODULE, kFn,
                 __LINE__, tavo::netbkp::kConf, kSecretsLine);
    return -1;
  }
  return 0;
}

}  // namespace

extern "C" int TAVONetBackupSetServerPasswd(const char *oldname, const char *newname, const char *secret,
                                            int op) {
  // Everything is checked before the daemon is stopped: a refused call
  // leaves it running and the files as they were.
  if (!ArgumentsOk(oldname, newname, secret, op)) {
    tavo::SysLog(LOG_ERR, "%s %s(%d) : bad parameters", TAVO_MODULE, kFn, __LINE__);
    TAVO_ERR(ERR_BAD_PARAMETER);
    return -1;
  }
  if (!Script("stop"))
    tavo::SysLog(LOG_ERR, "%s %s(%d): failed to stop S84rsyncd.sh.", TAVO_MODULE, kFn, __LINE__);

  // From here on a failure returns at once and the daemon stays stopped.
  if (NetBackupSetAuthUser(oldname, newname, op) != 0) return -1;
  if (EnsureSecretsLine() != 0) return -1;
  const int set =
      op == NETBKP_OP_DEL ? NetBackupDelSecret(oldname) : NetBackupSetRsyncdSecrets(oldname, newname, secret);
  if (set != 0) return -1;

  ::sleep(2);
  if (!Script("start"))
    tavo::SysLog(LOG_ERR, "%s:%d(%s): failed to start S84rsyncd.sh.", TAVO_MODULE, __LINE__, kFn);
  return 0;
}

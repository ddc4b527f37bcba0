// Network-backup accounts of the rsync daemon: the "auth users" line of
// "/etc/rsyncd.conf" (who may log in) and "/etc/rsyncd.secrets" (one line
// "<name>:<secret>" per account), kept in step with the backup accounts.
//
// Every change stops the daemon first and starts it again afterwards through
// its start script "/usr/tavo/etc/rc.d/S84rsyncd.sh" ("stop", "start"). The
// files are changed only by whole rewrites (temporary file, sync, rename),
// so a failed change leaves them as they were; after every change made here
// "/etc/rsyncd.secrets" has mode 0640, owner root and group 25, and a new
// one is made so from its creation on.
//
// Names and secrets are written into the files as given and therefore
// checked first: a name holding a line break, ":" or "," (which would split
// a secrets line or the auth users list), holding "defaultfs" (whose lines
// the line library traces to the system log), beginning or ending with a
// space or tab or enclosed in a pair of double quotes (the auth users line
// is read back trimmed and unquoted, so it would name another account) or
// empty, and a secret holding
// a line break, are refused with ERR_BAD_PARAMETER before anything is
// changed.
// Secrets never reach the system log. No locks are taken: callers hold the
// account locks. Failures are logged and reported as -1 with an error code
// in the error state (tavosdk/base.h).
#ifndef TAVOSDK_NETBKP_H
#define TAVOSDK_NETBKP_H

#include "tavosdk/base.h"

TAVOSDK_API_BEGIN
#ifdef __cplusplus
extern "C" {
#endif

// Operations of TAVONetBackupSetServerPasswd and NetBackupSetAuthUser.
enum {
  NETBKP_OP_ADD = 1,  // a new backup account: new name and secret
  NETBKP_OP_SET = 2,  // rename and/or new secret: old name, new name, secret (names may be equal)
  NETBKP_OP_DEL = 3,  // the account is gone: old name
};

// Size of the buffer a secrets line "<name>:<secret>" is formed and read in:
// a longer line is refused (ERR_BUFFER_TOO_SMALL).
#define NETBKP_SECRETS_LINE_SIZE 3090

// Size of the buffer the auth users line is rebuilt in: a list that would
// not fit is refused (ERR_BUFFER_TOO_SMALL), never cut.
#define NETBKP_AUTH_LINE_SIZE 128

// The entry point for the account code. Checks the arguments op needs (see
// the operations above; a missing one or an unknown op logs "bad
// parameters"), stops the daemon (a failed stop is logged and the call goes
// on), updates the auth users line (NetBackupSetAuthUser), makes sure
// "/etc/rsyncd.conf" has the line "secrets file = /etc/rsyncd.secrets"
// (appended when missing), then deletes (NETBKP_OP_DEL: NetBackupDelSecret)
// or sets (NetBackupSetRsyncdSecrets) the secret, waits 2 seconds and starts
// the daemon (a failed start is logged; the result stays 0). Returns 0, or
// -1: refused arguments (the daemon untouched), or a step after the stop
// failed (the call returns at once and the daemon stays stopped).
TAVO_MUST_CHECK int TAVONetBackupSetServerPasswd(const char *oldname, const char *newname, const char *secret,
                                                 int op);

// Updates the auth users line of "/etc/rsyncd.conf" for op (names compared
// without regard to case). Without such a line: NETBKP_OP_ADD and
// NETBKP_OP_SET append "auth users = <newname>", NETBKP_OP_DEL writes
// nothing. With it, the names after its first "=" are split at ",":
// NETBKP_OP_ADD appends the new name unless listed (then nothing is
// written), NETBKP_OP_SET replaces the old name's entry by the new name
// (appends it when the old name is not listed), NETBKP_OP_DEL removes the
// old name's entry (a name not listed is logged and the line rewritten
// unchanged). The line is rebuilt as "auth users = " and the names joined by
// "," ("auth users =" when none is left) and replaces the first line
// beginning with "auth users =". Returns 0, or -1: bad arguments
// (ERR_BAD_PARAMETER), a line that does not fit its buffer or a rebuilt line
// of NETBKP_AUTH_LINE_SIZE bytes or more (ERR_BUFFER_TOO_SMALL, file
// unchanged), or the code of a failed read or rewrite.
TAVO_MUST_CHECK int NetBackupSetAuthUser(const char *oldname, const char *newname, int op);

// Sets the secrets line "<newname>:<secret>": a missing "/etc/rsyncd.secrets"
// is created holding it; else the line of oldname (null allowed) is
// replaced, or, when oldname has no line, the line of newname, or else the
// line is appended. Lines are found by the whole name followed by ":" at
// their start. Then gives the file mode 0640, owner 0, group 25. Returns 0,
// or -1 with ERR_BAD_PARAMETER (null newname or secret, refused values),
// ERR_BUFFER_TOO_SMALL (a line of NETBKP_SECRETS_LINE_SIZE bytes or more),
// ERR_STAT_FAILED, ERR_OPEN_FAILED, ERR_WRITE_FAILED or the code of a failed
// rewrite or mode change (file as it was, or changed but not re-moded).
TAVO_MUST_CHECK int NetBackupSetRsyncdSecrets(const char *oldname, const char *newname, const char *secret);

// Deletes the secrets line of name (the whole name followed by ":" at the
// start of a line); a name without a line is success. Then gives the file
// mode 0640, owner 0, group 25. Returns 0, or -1 with ERR_BAD_PARAMETER (null
// name, silently; refused name), ERR_STAT_FAILED (the file cannot be
// examined, missing included) or the code of a failed rewrite.
TAVO_MUST_CHECK int NetBackupDelSecret(const char *name);

// Copies the stored secret of name (the text after the first ":" of the
// line that begins with the whole name followed by ":") into out, cut to
// size - 1 bytes and NUL-terminated. Returns 0, or -1 with ERR_BAD_PARAMETER
// (null name or out, negative size, refused name), ERR_BUFFER_TOO_SMALL
// (size 0), ERR_NOT_FOUND (no line of name) or the code of a failed read;
// out is untouched on failure.
TAVO_MUST_CHECK int TAVONetBackupGetServerPasswd(const char *name, char *out, int size);

// The traditional (DES) crypt text of password under a fixed salt, the same
// on every unit: 13 characters, written into out (cleared first, size bytes;
// cut to size - 1 and NUL-terminated). Returns 0, or -1 with
// ERR_BAD_PARAMETER (null argument, size below 1) or ERR_FAILED (crypt
// failed, logged).
TAVO_MUST_CHECK int TAVONetBkpCryptPass(const char *password, char *out, int size);

// 1 when name is a backup account name ("root", "admin" or "rsync",
// letter case ignored), else 0 (also for null).
TAVO_MUST_CHECK int NetBackupIsBackupUser(const char *name);

#ifdef __cplusplus
}
#endif
TAVOSDK_API_END

#endif

// Setting a backup account's line in the rsync secrets file.
#define TAVO_MODULE "netbkp_set_server_passwd"
#include "tavo/error.h"

#include <sys/stat.h>
#include <syslog.h>

#include <cerrno>
#include <string>

#include "tavo/netbkp_files.h"
#include "tavo/replace_file.h"
#include "tavo/syslog.h"
#include "tavosdk/conffile.h"
#include "tavosdk/netbkp.h"

namespace {

constexpr char kFn[] = "NetBackupSetRsyncdSecrets";

// Creates the secrets file holding text, private from its creation on.
// Returns 0, or -1 with the failure logged and recorded.
int CreateSecrets(const std::string &text) {
  tavo::FileReplacer out;
  if (!out.CreateOwned(tavo::netbkp::kSecrets, tavo::netbkp::kSecretsMode, tavo::netbkp::kSecretsOwner,
                       tavo::netbkp::kSecretsGroup)) {
    int err = errno;
    tavo::SysLog(LOG_ERR, "%s %s(%d): TAVOFOpen(%s, \"w\") failed! error_code[%d]=[%m]", TAVO_MODULE, kFn,
                 __LINE__, tavo::netbkp::kSecrets, err);
    TAVO_ERR(ERR_OPEN_FAILED);
    return -1;
  }
  if (!out.Write(text) || !out.Finish() || !out.Commit()) {
    int err = errno;
    tavo::SysLog(LOG_ERR, "%s: %s(%d) - writing %s failed! error_code[%d]=[%m]", TAVO_MODULE, kFn, __LINE__,
                 tavo::netbkp::kSecrets, err);
    out.Remove();
    TAVO_ERR(ERR_WRITE_FAILED);
    return -1;
  }
  return 0;
}

// Puts line into the existing secrets file: over the line of oldname, else
// over the line of newname, else at the end. Returns 0 or -1 (logged).
int PutLine(const char *oldname, const char *newname, const std::string &line) {
  for (const char *name : {oldname, newname}) {
    if (name == nullptr) continue;
    const std::string prefix = tavo::netbkp::LinePrefix(name);
    const int set = TLIBFileSetLine(tavo::netbkp::kSecrets, prefix.c_str(), line.c_str(), LINE_MATCH_PREFIX);
    if (set < 0) {
      tavo::SysLog(LOG_ERR, "%s %s(%d):can not set %s's password", TAVO_MODULE, kFn, __LINE__, newname);
      return -1;
    }
    if (set > 0) return 0;
  }
  if (TLIBFileAddLine(tavo::netbkp::kSecrets, nullptr, line.c_str(), LINE_ADD_AFTER) < 0) {
    tavo::SysLog(LOG_ERR, "%s %s(%d):can not add %s's password", TAVO_MODULE, kFn, __LINE__, newname);
    return -1;
  }
  return 0;
}

}  // namespace

extern "C" int NetBackupSetRsyncdSecrets(const char *oldname, const char *newname, const char *secret) {
  if (newname == nullptr || secret == nullptr || !tavo::netbkp::NameOk(newname) ||
      (oldname != nullptr && !tavo::netbkp::NameOk(oldname)) || !tavo::netbkp::SecretOk(secret)) {
    tavo::SysLog(LOG_ERR, "%s %s(%d) : bad argument", TAVO_MODULE, kFn, __LINE__);
    TAVO_ERR(ERR_BAD_PARAMETER);
    return -1;
  }
  const std::string line = std::string(newname) + ":" + secret;
  if (line.size() >= NETBKP_SECRETS_LINE_SIZE) {
    tavo::SysLog(LOG_ERR, "%s %s(%d) : bad argument", TAVO_MODULE, kFn, __LINE__);
    TAVO_ERR(ERR_BUFFER_TOO_SMALL);
    return -1;
  }

  struct stat st;
  int result = 0;
  if (::lstat(tavo::netbkp::kSecrets, &st) != 0) {
    int err = errno;
    if (err != ENOENT) {
      tavo::SysLog(LOG_ERR, "%s %s(%d): stat(%s) failed! error_code[%d]=[%m]", TAVO_MODULE, kFn, __LINE__,
                   tavo::netbkp::kSecrets, err);
      TAVO_ERR(ERR_STAT_FAILED);
      return -1;
    }
    result = CreateSecrets(line + "\n");
  } else {
    result = PutLine(oldname, newname, line);
  }
  // The mode and owner are set again whatever happened, as after every
  // change.
  if (!tavo::netbkp::SecureSecrets() && result == 0) {
    int err = errno;
    tavo::SysLog(LOG_ERR, "%s %s(%d): cannot set the mode of %s! error_code[%d]=[%m]", TAVO_MODULE, kFn,
                 __LINE__, tavo::netbkp::kSecrets, err);
    TAVO_ERR(ERR_WRITE_FAILED);
    return -1;
  }
  return result;
}

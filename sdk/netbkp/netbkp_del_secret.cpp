// Deleting a backup account's line from the rsync secrets file.
#define TAVO_MODULE "netbkp_del_secret"
#include "tavo/error.h"

#include <sys/stat.h>
#include <syslog.h>

#include <cerrno>
#include <string>

#include "tavo/netbkp_files.h"
#include "tavo/syslog.h"
#include "tavosdk/conffile.h"
#include "tavosdk/netbkp.h"

namespace {
constexpr char kFn[] = "NetBackupDelSecret";
}  // namespace

extern "C" int NetBackupDelSecret(const char *name) {
  if (name == nullptr) {
    TAVO_ERR(ERR_BAD_PARAMETER);
    return -1;
  }
  if (!tavo::netbkp::NameOk(name)) {
    tavo::SysLog(LOG_ERR, "%s %s(%d) : bad parameters", TAVO_MODULE, kFn, __LINE__);
    TAVO_ERR(ERR_BAD_PARAMETER);
    return -1;
  }
  struct stat st;
  // The secrets file must already exist. A missing file is an error here and is not created.
  if (::lstat(tavo::netbkp::kSecrets, &st) != 0) {
    // errno is saved at once, so the number logged belongs to the lstat failure.
    int err = errno;
    tavo::SysLog(LOG_ERR, "%s %s(%d): stat(%s) failed! error_code[%d]=[%m]\n", TAVO_MODULE, kFn, __LINE__,
                 tavo::netbkp::kSecrets, err);
    TAVO_ERR(ERR_STAT_FAILED);
    return -1;
  }
  // The prefix is the whole name followed by ":", matched at the start of a line. This way only
  // this account's line is taken, and "xroot:" is never taken for "root:".
  const std::string prefix = tavo::netbkp::LinePrefix(name);
  if (TLIBFileSetLine(tavo::netbkp::kSecrets, prefix.c_str(), nullptr, LINE_MATCH_PREFIX) < 0) {
    tavo::SysLog(LOG_ERR, "%s %s(%d): TLIBFileSetLine(szFile=[%s], szKey=[%s]) failed (Delete Failed)",
                 TAVO_MODULE, kFn, __LINE__, tavo::netbkp::kSecrets, prefix.c_str());
    return -1;
  }
  // The mode is set again after the file has been rewritten. If this fails, the line is already
  // gone, yet the call still returns -1 with ERR_WRITE_FAILED.
  if (!tavo::netbkp::SecureSecrets()) {
    int err = errno;
    tavo::SysLog(LOG_ERR, "%s %s(%d): cannot set the mode of %s! error_code[%d]=[%m]", TAVO_MODULE, kFn,
                 __LINE__, tavo::netbkp::kSecrets, err);
    TAVO_ERR(ERR_WRITE_FAILED);
    return -1;
  }
  return 0;
}

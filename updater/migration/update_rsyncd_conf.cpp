// The rsync daemon's configuration: "use chroot = no" after the lock file
// line, and the file readable by everyone but writable by root only.
#include <sys/types.h>

#include "tavo/replace_file.h"
#include "tavosdk/conffile.h"
#include "updater/log.h"
#include "updater/operations.h"
#include "updater/service_config.h"

namespace {

constexpr char kFn[] = "UpdateRsyncdConf";
constexpr char kChrootLine[] = "use chroot = no";
constexpr char kLockFileKey[] = "lock file =";

}  // namespace

extern "C" int UpdateRsyncdConf(void) {
  char line[64];
  int found = TLIBFileGetLine(updt::kRsyncdConf, kChrootLine, line, sizeof line, 0);
  if (found < 0) {
    UPDT_LOG_AT(kFn, "TLIBFileGetLine(szFile=[%s], szKey=[%s]) fail, tavoerr=0x%04X", updt::kRsyncdConf,
                kChrootLine, static_cast<unsigned>(TLIBErrGet()));
    return -1;
  }
  // Without a lock file line nothing is inserted, and that is no failure.
  if (found == 0 && TLIBFileAddLine(updt::kRsyncdConf, kLockFileKey, kChrootLine, LINE_ADD_AFTER) < 0) {
    UPDT_LOG("%s %s(%d) : TLIBFileAddLine(szFile=[%s] szKey=[%s] szLine=[%s] flag=OP_FIND_PREFIX) fail",
             "updater", kFn, __LINE__, updt::kRsyncdConf, "NetBackup", kChrootLine);
    return -1;
  }
  if (!tavo::SetModeOwner(updt::kRsyncdConf, 0644, static_cast<uid_t>(-1), static_cast<gid_t>(-1))) {
    UPDT_LOG_ERRNO(kFn, "cannot set the mode of %s", updt::kRsyncdConf);
    return -1;
  }
  return 0;
}

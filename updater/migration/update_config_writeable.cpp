// Saving the writeable configuration of an old unit to the data volume
// before the new firmware resets it.
#include <cerrno>
#include <cstring>
#include <string>

#include "tavo/syslog.h"
#include "updater/execute.h"
#include "updater/migration.h"

namespace updt {

namespace {

constexpr size_t kCommandBuffer = 1024;

// Runs command through the shell unless it is longer than the command
// buffer; false (logged) when it was refused, did not start or failed.
bool RunLogged(const std::string &command) {
  int err = 0;
  if (!FitsCommandBuffer(command, kCommandBuffer)) {
    err = E2BIG;
  } else {
    errno = 0;
    if (UPDTExecute(command.c_str()) == 0) return true;
    err = errno;
  }
  tavo::SysLog(LOG_ERR, "%s:%d(%s) Failed to execute szCmd=[%s], errno=(%d)[%s]", "updater", __LINE__,
               kUpdateConfigFn, command.c_str(), err, std::strerror(err));
  return false;
}

}  // namespace

bool SaveWriteableConfig(std::string_view volume) {
  bool ok = RemoveOrLog("/etc/rc", "/etc/rc", __LINE__);
  ok = RemoveOrLog("/etc/fstab", "/etc/fstab", __LINE__) && ok;

  // The volume is one quoted word, and "--" ends the options so that a
  // volume beginning with "-" is still a path. The globs stay unquoted: the
  // shell expands them, and every name they give starts with "/writeable/".
  std::string target = ShellQuote(std::string(volume) + "/s@vedconfig");
  ok = RunLogged("/bin/mkdir -p -- " + target) && ok;
  ok = RunLogged("/bin/cp -a -- /writeable/configs/* /writeable/logs/* " + target) && ok;
  return ok;
}

}  // namespace updt

// Saving the writeable configuration of an old unit to the data volume
// before the new firmware resets it.
#include <cerrno>
#include <cstring>
#include <string>

#include "updater/execute.h"
#include "updater/log.h"
#include "updater/migration.h"

namespace updt {

namespace {

constexpr size_t kConfigCommandBuffer = 1024;

// Runs command through the shell unless it is longer than the command
// buffer; false (logged) when it was refused, did not start or failed.
bool RunLogged(const std::string &command) {
  errno = 0;
  if (RunCommand(command, kConfigCommandBuffer, {.who = nullptr}) == 0) return true;
  int err = errno;
  UPDT_LOG_AT(kUpdateConfigFn, "Failed to execute szCmd=[%s], errno=(%d)[%s]", command.c_str(), err,
              std::strerror(err));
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

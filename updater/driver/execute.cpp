// Running shell command lines, and quoting the values put into them.
#include <sys/wait.h>
#include <cerrno>
#include <cstdlib>

#include "updater/execute.h"
#include "updater/log.h"

extern "C" int UPDTExecute(const char *command) {
  if (command == nullptr) return -1;
  int status = std::system(command);
  int ret = status == -1 ? -1 : (status >> 8) & 0xFF;
  // A shell ended by a signal has an exit-status byte of 0 but did not
  // finish the command: report it as the shell would (128 + signal).
  if (status != -1 && WIFSIGNALED(status)) ret = 128 + WTERMSIG(status);
  if (status == -1 || ret != 0) {
    UPDT_LOG("%s(%d): failed to execute cmd=[%s], ret = %d", "UPDTExecute", __LINE__, command, ret);
    return -1;
  }
  return 0;
}

namespace updt {

std::string ShellQuote(std::string_view value) {
  std::string out;
  out.reserve(value.size() + 2);
  out += '\'';
  for (char c : value) {
    if (c == '\'')
      out += "'\\''";
    else
      out += c;
  }
  out += '\'';
  return out;
}

bool FitsCommandBuffer(const std::string &line, size_t limit) { return line.size() < limit; }

int RunCommand(const std::string &line, size_t limit, const CommandRefusal &refusal) {
  if (!FitsCommandBuffer(line, limit)) {
    if (refusal.who != nullptr)
      UPDT_LOG("%s(%d): command too long, %s: [%s]", refusal.who, __LINE__, refusal.verb, line.c_str());
    errno = E2BIG;
    return -1;
  }
  return UPDTExecute(line.c_str());
}

}  // namespace updt

/*
 * Drives the rsync daemon script through files under /sim/rsyncd: the exit status for each action,
 * the calls it recorded and its current state.
 */
#include "support/rsyncd_support.h"

#include <stdexcept>

#include "support/files.h"
#include "support/unit.h"

namespace tavo::testing {

void InstallRsyncdScript() {
  RunResult r = Run({TAVO_RSYNCD_INSTALL});
  if (r.status != 0)
    throw std::runtime_error("rsyncd install exited with " + std::to_string(r.status) + ": " + r.err + r.out);
}

void SetRsyncdStatus(const std::string &action, int status) {
  WriteFile("/sim/rsyncd/status." + action, std::to_string(status) + "\n");
}

std::vector<std::string> RsyncdCalls() {
  std::string calls;
  // No calls file yet gives an empty list.
  if (!TryReadFile("/sim/rsyncd/calls", &calls)) return {};
  return SplitLines(calls);
}

std::string RsyncdState() {
  std::string state = ReadFile("/sim/rsyncd/state");
  // Only one trailing newline is dropped.
  if (!state.empty() && state.back() == '\n') state.pop_back();
  return state;
}

}  // namespace tavo::testing

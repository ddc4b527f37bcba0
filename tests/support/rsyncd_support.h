// The unit's stand-in for the rsync daemon's start script
// (tools/unit.d/rsyncd) for tests that run inside a fresh unit: its
// installation, the exit status it gives and the calls and state it
// recorded.
#ifndef TESTS_SUPPORT_RSYNCD_SUPPORT_H
#define TESTS_SUPPORT_RSYNCD_SUPPORT_H

#include <string>
#include <vector>

namespace tavo::testing {

// Installs "/usr/tavo/etc/rc.d/S84rsyncd.sh" into this unit (the daemon
// then counts as running). Throws std::runtime_error when it fails.
void InstallRsyncdScript();

// Makes the script exit with status when called with action ("stop",
// "start").
void SetRsyncdStatus(const std::string &action, int status);

// The calls the script recorded, in order: "S84rsyncd.sh [stop]" ...
std::vector<std::string> RsyncdCalls();

// "running" or "stopped".
std::string RsyncdState();

}  // namespace tavo::testing

#endif

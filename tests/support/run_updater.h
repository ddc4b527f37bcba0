// Runs an updater binary on the simulated unit the way the management
// interface does, with control over argument 0, the user and the uptime.
#ifndef TESTS_UPDATER_RUN_UPDATER_H
#define TESTS_UPDATER_RUN_UPDATER_H

#include <sys/resource.h>
#include <sys/types.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tavo::testing {

struct UpdaterRun {
  std::string program;            // path executed
  std::string argv0;              // argument 0 (default: program)
  std::vector<std::string> args;  // options after argument 0
  std::string cwd = "/";
  std::optional<int> uptime;            // seconds since boot seen by the program
  std::optional<uid_t> uid;             // run as this user
  std::optional<rlim_t> address_space;  // address-space limit (RLIMIT_AS) in bytes
  std::optional<mode_t> umask;          // umask the program starts with
  bool may_be_killed = false;           // a signal ends it: status kKilled instead of a throw
};

// Status of a run that a signal ended (may_be_killed).
inline constexpr int kKilled = -1000;

struct UpdaterOutcome {
  int status = 0;   // exit status as a signed byte (-1 for 255)
  std::string out;  // standard output
};

UpdaterOutcome RunUpdater(const UpdaterRun &run);

// Makes dir anew as an update package of version 2.0.3.601 for the unit's
// default model: its VERSION file, the images (package file name, bytes)
// and the build's updater.
void WritePackage(const std::string &dir, const std::vector<std::pair<std::string, std::string>> &images);

}  // namespace tavo::testing

#endif

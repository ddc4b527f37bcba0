// Helpers for test programs that run inside a simulated unit (test programs
// named "*_unit_test.cpp", started through "tools/unit fresh"). Every
// function throws std::logic_error when called outside a unit
// (TAVO_IN_UNIT unset), so a test can never reach this machine's own fixed
// paths through them, and std::runtime_error when the unit does not answer
// as it should.
#ifndef TESTS_SUPPORT_UNIT_H
#define TESTS_SUPPORT_UNIT_H

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavo::testing {

struct RunResult {
  int status = -1;  // exit status, or 128 + signal number
  std::string out, err;
};

struct RunOptions {
  std::string cwd;                    // working directory ("" = the caller's)
  std::optional<int> uptime_seconds;  // system uptime the program starts at
  std::string input;                  // its standard input (then end of file)
};

// Runs argv[0] (looked up in PATH when it has no "/") with the arguments,
// directly (no shell), and waits for it. Its standard output and error are
// captured whole; the environment is the caller's. A program that cannot be
// started exits 127 with the reason on its standard error. With
// uptime_seconds the program runs in a new time namespace in which the
// uptime (CLOCK_BOOTTIME, sysinfo) starts at exactly that many seconds.
// Call it qualified inside a TEST body (tavo::testing::Run): the test
// class's own Run() hides the plain name there.
RunResult Run(const std::vector<std::string> &argv, const RunOptions &opts = {});

// Lines of the unit's system log ("/var/log/messages", one
// "<severity> <text>" line per message) including every message sent before
// the call: it first sends a marker through syslog(3) and waits (a few
// seconds at most) until the collector has written it. Marker lines are
// left out.
std::vector<std::string> SyslogLines();
// Whether any line of SyslogLines() contains text.
bool SyslogHas(std::string_view text);

// Sets key=value in "/sim/kernel.conf" (the answers of the kernel
// stand-in), replacing the key's line or adding one; other lines are kept.
void SetKernel(const std::string &key, const std::string &value);

// "$TAVO_BUILD_DIR/bin/<name>": a program of this build.
std::string BuildBin(const std::string &name);

}  // namespace tavo::testing

#endif

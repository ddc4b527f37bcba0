/*
 * Runs an updater program with its standard output captured through a pipe while standard error is
 * inherited. The working directory, user, umask and address-space limit are applied in the forked
 * child before exec, and a requested uptime goes through unshare's time namespace. WritePackage
 * builds a package directory around the built updater.
 */
#include "support/run_updater.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "support/files.h"
#include "support/unit.h"

namespace tavo::testing {

namespace {

long CurrentUptime() {
  std::ifstream in("/proc/uptime");
  double up = 0;
  in >> up;
  // Whole seconds of the first /proc/uptime field, or 0 if it cannot be read.
  return static_cast<long>(up);
}

}  // namespace

UpdaterOutcome RunUpdater(const UpdaterRun &run) {
  std::vector<std::string> argv;
  std::string path = run.program;
  if (run.uptime) {
    // A time namespace shifts the boot time the program's sysinfo reports.
    long offset = *run.uptime - CurrentUptime();
    argv = {"/usr/bin/unshare", "--time", "--boottime", std::to_string(offset), "--", run.program};
    path = "/usr/bin/unshare";
  } else {
    argv = {run.argv0.empty() ? run.program : run.argv0};
  }
  argv.insert(argv.end(), run.args.begin(), run.args.end());

  int out[2];
  if (pipe(out) != 0) throw std::runtime_error("pipe");
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork");
  if (pid == 0) {
    dup2(out[1], STDOUT_FILENO);
    close(out[0]);
    close(out[1]);
    // Exit codes 120 to 123 mark a failed setup step, and the caller sees them as the updater's
    // own status. setgid must come before setuid, because dropping the user gives up the right to
    // change the group.
    if (chdir(run.cwd.c_str()) != 0) _exit(120);
    if (run.uid && (setgid(*run.uid) != 0 || setuid(*run.uid) != 0)) _exit(121);
    if (run.umask) umask(*run.umask);
    if (run.address_space) {
      const rlimit limit{*run.address_space, *run.address_space};
      if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(123);
    }
    std::vector<char *> cargv;
    for (auto &a : argv) cargv.push_back(a.data());
    cargv.push_back(nullptr);
    execv(path.c_str(), cargv.data());
    _exit(122);
  }
  close(out[1]);
  UpdaterOutcome outcome;
  char buf[4096];
  ssize_t n;
  while ((n = read(out[0], buf, sizeof buf)) > 0) outcome.out.append(buf, static_cast<size_t>(n));
  close(out[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status)) {
    if (!run.may_be_killed) throw std::runtime_error("updater ended by a signal");
    outcome.status = kKilled;
    return outcome;
  }
  // The cast makes an exit status of 255 read as -1.
  outcome.status = static_cast<signed char>(WEXITSTATUS(status));
  return outcome;
}

void WritePackage(const std::string &dir, const std::vector<std::pair<std::string, std::string>> &images) {
  namespace fs = std::filesystem;
  // The directory is removed first, so copy_file below never meets an existing updater; owner_all
  // leaves the copy at mode 0700.
  fs::remove_all(dir);
  WriteFile(dir + "/VERSION",
            "unique=\"tavonix_powerpc_k53g+_1hd\"\nmajorversion=\"2\"\nminorversion=\"0\"\nbuildphase=\"3\"\n"
            "buildnumber=\"601\"\n");
  for (const auto &[name, bytes] : images) WriteFile(dir + "/" + name, bytes);
  fs::copy_file(BuildBin("updater"), dir + "/updater");
  fs::permissions(dir + "/updater", fs::perms::owner_all);
}

}  // namespace tavo::testing

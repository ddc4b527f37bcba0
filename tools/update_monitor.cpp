// update-monitor — shows an update the way the management interface does.
//
//   update-monitor -- COMMAND [ARGS...]
//
// Starts COMMAND (normally the updater of a package), polls
// "/tmp/update.progress" under a shared lock while it runs and draws the
// phase and a progress bar; at the end prints the result code by its name
// and the update log. Exits with COMMAND's status. Runs inside a unit.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>

#include "updater/result.h"
#include "updater/status.h"

namespace {

struct Record {
  char phase = '?';
  int number = 0;
  bool valid = false;
};

// Reads the phase letter and the number between the first two colons.
Record ReadProgress() {
  Record r;
  int fd = open(UPDT_PROGRESS_FILE, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return r;
  char buf[64] = {};
  if (flock(fd, LOCK_SH) == 0) {
    ssize_t n = read(fd, buf, sizeof buf - 1);
    flock(fd, LOCK_UN);
    if (n > 2 && buf[1] == ':') {
      r.phase = buf[0];
      r.number = std::atoi(buf + 2);
      r.valid = true;
    }
  }
  close(fd);
  return r;
}

const char *PhaseName(char phase) {
  switch (phase) {
    case 'A':
      return "analysis";
    case 'P':
      return "flash";
    case 'C':
      return "configuration";
    case 'R':
      return "done";
    default:
      return "?";
  }
}

void Draw(const Record &r) {
  int pct = r.number < 0 ? 0 : (r.number > 100 ? 100 : r.number);
  const int width = 40;
  int filled = pct * width / 100;
  std::printf("\r  %-14s [%s%s] %3d%%", PhaseName(r.phase),
              std::string(static_cast<size_t>(filled), '#').c_str(),
              std::string(static_cast<size_t>(width - filled), '.').c_str(), pct);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char **argv) {
  int first = 1;
  if (first < argc && std::strcmp(argv[first], "--") == 0) ++first;
  if (first >= argc) {
    std::fprintf(stderr, "usage: update-monitor -- COMMAND [ARGS...]\n");
    return 2;
  }
  pid_t pid = fork();
  if (pid < 0) return 2;
  if (pid == 0) {
    // The command's own output (dd statistics and the like) would tear the
    // bar; its diagnostics are in the system log and the update log.
    int null_fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null_fd >= 0) {
      dup2(null_fd, STDOUT_FILENO);
      dup2(null_fd, STDERR_FILENO);
    }
    execv(argv[first], argv + first);
    std::perror(argv[first]);
    _exit(127);
  }
  Record last;
  int status = 0;
  for (;;) {
    pid_t done = waitpid(pid, &status, WNOHANG);
    Record r = ReadProgress();
    if (r.valid && (r.phase != last.phase || r.number != last.number)) {
      if (r.number >= 0) {
        if (r.phase != last.phase && last.valid) std::printf("\n");
        Draw(r);
      }
      last = r;
    }
    if (done == pid) break;
    usleep(20000);
  }
  Record final_record = ReadProgress();
  // A quick run may end between two polls: show where it stopped.
  if (final_record.valid) {
    if (final_record.phase != last.phase && last.valid) std::printf("\n");
    Record shown = final_record;
    if (shown.phase == 'R' && shown.number == 0)
      shown.number = 100;
    else if (shown.number < 0)
      shown.number = last.phase == final_record.phase ? last.number : 0;
    Draw(shown);
    if (final_record.number < 0) std::printf("  stopped");
  }
  std::printf("\n");
  int code = WIFEXITED(status) ? static_cast<signed char>(WEXITSTATUS(status)) : -1;
  const char *name = SzUPDTResultName(code);
  std::printf("Result: %d %s (progress record %c:%d)\n", code, name ? name : "invalid_option",
              final_record.phase, final_record.number);
  std::ifstream log(UPDT_LOG_FILE);
  if (log) {
    std::printf("Update log:\n");
    std::string line;
    while (std::getline(log, line)) std::printf("  %s\n", line.c_str());
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

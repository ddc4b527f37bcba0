// Runs a fixed program in a clean, detached child and collects its exit
// status.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "tavosdk/filelock.h"
#include "tavosdk/proc.h"

#define TAVO_MODULE "proc_exec"
#include "tavo/error.h"

namespace {

bool HandlerIs(const struct sigaction &sa, void (*handler)(int)) {
  return (sa.sa_flags & SA_SIGINFO) == 0 && sa.sa_handler == handler;
}

// While alive, SIGCHLD is set up so that terminated children are kept for
// collection: without SA_NOCLDWAIT and not ignored (an ignored SIGCHLD makes
// the system discard them just the same). The destructor puts both back on
// top of the disposition then in force.
class ChildCollection {
 public:
  ChildCollection() {
    struct sigaction before {};
    if (sigaction(SIGCHLD, nullptr, &before) != 0) return;
    nocldwait_ = (before.sa_flags & SA_NOCLDWAIT) != 0;
    ignored_ = HandlerIs(before, SIG_IGN);
    if (!nocldwait_ && !ignored_) return;
    struct sigaction collect = before;
    collect.sa_flags &= ~SA_NOCLDWAIT;
    if (ignored_) collect.sa_handler = SIG_DFL;
    sigaction(SIGCHLD, &collect, nullptr);
  }
  ~ChildCollection() {
    if (!nocldwait_ && !ignored_) return;
    struct sigaction now {};
    if (sigaction(SIGCHLD, nullptr, &now) != 0) return;
    if (nocldwait_) now.sa_flags |= SA_NOCLDWAIT;
    if (ignored_ && HandlerIs(now, SIG_DFL)) now.sa_handler = SIG_IGN;
    sigaction(SIGCHLD, &now, nullptr);
  }
  ChildCollection(const ChildCollection &) = delete;
  ChildCollection &operator=(const ChildCollection &) = delete;

 private:
  bool nocldwait_ = false;
  bool ignored_ = false;
};

// The child's side: never returns.
[[noreturn]] void RunProgram(const char *path, char *const argv[]) {
  int null_fd = open("/dev/null", O_RDWR);
  if (null_fd >= 0) {
    dup2(null_fd, STDIN_FILENO);
    dup2(null_fd, STDOUT_FILENO);
    dup2(null_fd, STDERR_FILENO);
    // It may itself have become 0, 1 or 2 when one of them was closed.
    if (null_fd > STDERR_FILENO) close(null_fd);
  }
  // Our copies of the lock files go without an unlock: the locks belong to
  // the parent and stay in force.
  (void)TLIBFileUnlockAll();
  (void)setsid();
  (void)chdir("/");
  char *const no_environment[] = {nullptr};
  execve(path, argv, no_environment);
  _exit(255);  // the program could not be started
}

// Waits for pid; returns its exit status, 0 when it was already collected
// elsewhere, or -1.
int Collect(pid_t pid) {
  int status = 0;
  pid_t r;
  do {
    r = waitpid(pid, &status, 0);
  } while (r < 0 && errno == EINTR);  // a signal for us, not the child's end
  if (r < 0) return errno == ECHILD ? 0 : -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

extern "C" {

int TLIBProcExec(const char *path, const char *arg1, const char *arg2, const char *arg3, const char *arg4) {
  // path, then the arguments up to the first null one.
  char *argv[6] = {const_cast<char *>(path)};
  const char *args[] = {arg1, arg2, arg3, arg4};
  int argc = 1;
  for (const char *arg : args) {
    if (arg == nullptr) break;
    argv[argc++] = const_cast<char *>(arg);
  }
  argv[argc] = nullptr;

  int result;
  {
    ChildCollection collecting;
    pid_t pid = fork();
    if (pid == 0) RunProgram(path, argv);
    result = pid < 0 ? -1 : Collect(pid);
  }
  if (result == -1) TAVO_ERR(ERR_CHILD_FAILED);
  return result;
}

}  // extern "C"

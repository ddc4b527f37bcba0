// Running a program directly, never through a shell.
#define TAVO_MODULE "webfm_exec"
#include "tavo/error.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "platform/webfm.h"

int WfmLibExec(const char *path, char *const argv[], int flag) {
  if (path == nullptr || path[0] != '/' || argv == nullptr || argv[0] == nullptr) {
    TAVO_ERR(ERR_BAD_PARAMETER);
    return -1;
  }
  // SIGTERM stays blocked until the child has its default action back, so
  // the caller's handler never runs in the child.
  sigset_t term, old;
  // The old mask is saved so the parent restores exactly what it had after fork, whether fork
  // succeeded or not.
  sigemptyset(&term);
  sigaddset(&term, SIGTERM);
  (void)sigprocmask(SIG_BLOCK, &term, &old);
  const pid_t pid = ::fork();
  if (pid == 0) {
    // The child restores SIGTERM's default action and clears its mask before execv, because a
    // blocked mask or an ignored disposition would carry over into the program.
    struct sigaction dfl = {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    (void)sigaction(SIGTERM, &dfl, nullptr);
    sigset_t none;
    sigemptyset(&none);
    (void)sigprocmask(SIG_SETMASK, &none, nullptr);
    if (flag == 1) {
      int null_fd = ::open("/dev/null", O_WRONLY);
      if (null_fd >= 0) {
        (void)dup2(null_fd, STDOUT_FILENO);
        (void)dup2(null_fd, STDERR_FILENO);
        // A descriptor of 2 or below is one of the standard streams just set up, so it is left
        // open.
        if (null_fd > STDERR_FILENO) ::close(null_fd);
      }
    }
    ::execv(path, argv);
    ::_exit(127);
  }
  (void)sigprocmask(SIG_SETMASK, &old, nullptr);
  if (pid < 0) {
    TAVO_ERR(ERR_CHILD_FAILED);
    return -1;
  }
  int status = 0;
  pid_t got;
  do {
    got = ::waitpid(pid, &status, 0);
  } while (got < 0 && errno == EINTR);
  // A death by signal, a non-zero exit and the 127 of a failed execv all give ERR_CHILD_FAILED.
  if (got != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    TAVO_ERR(ERR_CHILD_FAILED);
    return -1;
  }
  return 0;
}

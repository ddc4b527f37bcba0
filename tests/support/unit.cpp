/*
 * Runs programs inside a simulated unit and reads or changes the unit's state. Run forks a child
 * that moves stdin, stdout and stderr onto pipes, optionally enters a time namespace with a
 * shifted boot clock, and execs the program. Meanwhile the parent feeds input and collects output
 * through Exchange, and learns of a failed start through a fourth, close-on-exec report pipe.
 * SyslogLines writes a unique marker to the system log and waits for it in /var/log/messages.
 * SetKernel rewrites key=value lines of /sim/kernel.conf, and every public call first checks that
 * TAVO_IN_UNIT is exactly "1".
 */
#include "support/unit.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <syslog.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <thread>

#include "support/files.h"

namespace tavo::testing {

namespace {

constexpr char kSyslogFile[] = "/var/log/messages";
constexpr char kKernelConf[] = "/sim/kernel.conf";
constexpr char kBarrierPrefix[] = "tavo-syslog-barrier-";
// How long SyslogLines waits for its marker to reach the log file before it throws.
constexpr auto kBarrierTimeout = std::chrono::seconds(5);

void RequireUnit(const char *what) {
  const char *in_unit = std::getenv("TAVO_IN_UNIT");
  // Only the exact value "1" counts; an unset variable or any other value throws std::logic_error.
  if (in_unit == nullptr || std::string_view(in_unit) != "1")
    throw std::logic_error(std::string(what) +
                           " works only inside a simulated unit (TAVO_IN_UNIT is not set): run the "
                           "test through tools/unit");
}

// Owns one descriptor and closes it on destruction or Reset. A value of -1 means none, so Close
// may be called any number of times.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() { Close(); }
  Fd(const Fd &) = delete;
  Fd &operator=(const Fd &) = delete;
  int get() const { return fd_; }
  void Reset(int fd) {
    Close();
    fd_ = fd;
  }
  void Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

struct Pipe {
  Fd read, write;
};

void MakePipe(Pipe &p) {
  int fds[2];
  // O_CLOEXEC keeps these pipe ends out of the executed program. The child gets the ends it needs
  // through dup2, whose copies do not carry the flag, and the report end closing on exec is what
  // tells the parent the program started.
  if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
  p.read.Reset(fds[0]);
  p.write.Reset(fds[1]);
}

// Why the child could not start the program: which step, and errno.
struct ChildFailure {
  int step;
  int error;
};
enum Step { kChdir = 1, kTimeNamespace, kExec };

// Sends the failing step and the current errno over the report pipe, then exits with 127. If that
// write fails or is short, the parent simply sees no report.
[[noreturn]] void ChildFail(int report_fd, Step step) {
  ChildFailure f{step, errno};
  ssize_t ignored = ::write(report_fd, &f, sizeof f);
  (void)ignored;
  ::_exit(127);
}

// CLOCK_BOOTTIME of the initial time namespace, in nanoseconds: the clock
// as this process sees it less its own namespace's offset (time namespace
// offsets are always relative to the initial one).
long long HostBoottimeNs() {
  timespec ts{};
  ::clock_gettime(CLOCK_BOOTTIME, &ts);
  long long ns = ts.tv_sec * 1000000000LL + ts.tv_nsec;
  std::ifstream offsets("/proc/self/timens_offsets");
  std::string clock;
  long long sec = 0, nsec = 0;
  while (offsets >> clock >> sec >> nsec)
    if (clock == "boottime" || clock == "7") ns -= sec * 1000000000LL + nsec;
  return ns;
}

// The "/proc/self/timens_offsets" line that makes CLOCK_BOOTTIME read
// seconds now.
std::string BoottimeOffsetLine(int seconds) {
  // Example: 100 seconds wanted with the host clock at 250.3 s gives -150.3 s, which truncating
  // division splits into -150 s and -300000000 ns. The step below turns that into -151 s and
  // 700000000 ns, keeping the nanoseconds non-negative.
  long long offset = seconds * 1000000000LL - HostBoottimeNs();
  long long sec = offset / 1000000000LL, nsec = offset % 1000000000LL;
  if (nsec < 0) {
    nsec += 1000000000LL;
    sec -= 1;
  }
  return "boottime " + std::to_string(sec) + " " + std::to_string(nsec) + "\n";
}

// In the forked child: becomes the program (or reports why not).
[[noreturn]] void ExecChild(char *const argv[], const char *cwd, const std::string *offset_line, int in_fd,
                            int out_fd, int err_fd, int report_fd) {
  ::dup2(in_fd, STDIN_FILENO);
  ::dup2(out_fd, STDOUT_FILENO);
  ::dup2(err_fd, STDERR_FILENO);
  // Each failing step before exec is reported with its own step value, so Run can name what could
  // not be done.
  if (cwd != nullptr && ::chdir(cwd) != 0) ChildFail(report_fd, kChdir);
  if (offset_line != nullptr) {
    // The new time namespace takes in the children only: set its offset,
    // start the program in a child and pass its end on.
    if (::unshare(CLONE_NEWTIME) != 0) ChildFail(report_fd, kTimeNamespace);
    // Offsets can only be written while no process has entered the new namespace yet, which is why
    // this happens before the fork below.
    int fd = ::open("/proc/self/timens_offsets", O_WRONLY | O_CLOEXEC);
    if (fd < 0) ChildFail(report_fd, kTimeNamespace);
    if (::write(fd, offset_line->data(), offset_line->size()) != static_cast<ssize_t>(offset_line->size()))
      ChildFail(report_fd, kTimeNamespace);
    ::close(fd);
    pid_t pid = ::fork();
    if (pid < 0) ChildFail(report_fd, kTimeNamespace);
    // This intermediate process closes its report end so that only the program's process holds it.
    // It then waits and exits with the program's status, or 128 plus the signal number, so Run
    // sees the program's end as its own child's.
    if (pid > 0) {
      ::close(report_fd);
      int status = 0;
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
      ::_exit(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
    }
  }
  ::execvp(argv[0], argv);
  // Reached only when execvp, which searches PATH for argv[0], has failed.
  ChildFail(report_fd, kExec);
}

// Sends input to fd in_w while collecting out_r and err_r until both end.
void Exchange(Fd &in_w, const std::string &input, Fd &out_r, Fd &err_r, RunResult &res) {
  // A program that exits without reading its input must not kill us with
  // SIGPIPE: block it here and take back any that was raised.
  sigset_t pipe_set, old_mask;
  sigemptyset(&pipe_set);
  sigaddset(&pipe_set, SIGPIPE);
  ::pthread_sigmask(SIG_BLOCK, &pipe_set, &old_mask);

  size_t sent = 0;
  // Empty input closes stdin at once so the program sees end of file. Otherwise writes are
  // non-blocking, so a program that stops reading cannot stall the output collection.
  if (input.empty())
    in_w.Close();
  else
    ::fcntl(in_w.get(), F_SETFL, O_NONBLOCK);
  char buf[65536];
  while (in_w.get() >= 0 || out_r.get() >= 0 || err_r.get() >= 0) {
    // Closed descriptors are -1, which poll skips with revents 0, so each stream drops out of the
    // loop on its own.
    pollfd fds[3] = {{in_w.get(), POLLOUT, 0}, {out_r.get(), POLLIN, 0}, {err_r.get(), POLLIN, 0}};
    if (::poll(fds, 3, -1) < 0) {
      if (errno == EINTR) continue;
      throw std::runtime_error(std::string("poll: ") + std::strerror(errno));
    }
    if (fds[0].revents != 0) {
      ssize_t n = ::write(in_w.get(), input.data() + sent, input.size() - sent);
      if (n > 0) sent += static_cast<size_t>(n);
      // Writing stops on a real error, such as EPIPE once the program has closed its stdin, or
      // when all input is sent; closing gives the program end of file.
      if ((n < 0 && errno != EAGAIN && errno != EINTR) || sent == input.size()) in_w.Close();
    }
    Fd *readers[2] = {&out_r, &err_r};
    std::string *sinks[2] = {&res.out, &res.err};
    for (int i = 0; i < 2; ++i) {
      if (fds[i + 1].revents == 0) continue;
      ssize_t n = ::read(readers[i]->get(), buf, sizeof buf);
      // End of file, or any read error other than EINTR, ends that stream.
      if (n > 0)
        sinks[i]->append(buf, static_cast<size_t>(n));
      else if (n == 0 || errno != EINTR)
        readers[i]->Close();
    }
  }

  sigset_t pending;
  sigpending(&pending);
  // A SIGPIPE raised while blocked would be delivered on unmasking, so it is taken here with a
  // zero-timeout wait. This happens only when the caller had not blocked SIGPIPE itself, so a
  // pending one it keeps blocked is left alone.
  if (sigismember(&pending, SIGPIPE) && !sigismember(&old_mask, SIGPIPE)) {
    timespec zero{};
    ::sigtimedwait(&pipe_set, nullptr, &zero);
  }
  ::pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
}

std::string ReadIfPresent(const char *path) {
  std::string text;
  TryReadFile(path, &text);
  return text;
}

}  // namespace

RunResult Run(const std::vector<std::string> &argv, const RunOptions &opts) {
  RequireUnit("Run");
  if (argv.empty()) throw std::invalid_argument("Run: no program");
  std::vector<char *> cargv;
  for (const std::string &a : argv) cargv.push_back(const_cast<char *>(a.c_str()));
  cargv.push_back(nullptr);
  std::string offset_line;
  // The offset line is computed before forking, so the program's boot clock reads the requested
  // seconds as of this moment plus the time elapsed since.
  if (opts.uptime_seconds) {
    if (*opts.uptime_seconds < 0) throw std::invalid_argument("Run: negative uptime");
    offset_line = BoottimeOffsetLine(*opts.uptime_seconds);
  }

  Pipe in, out, err, report;
  for (Pipe *p : {&in, &out, &err, &report}) MakePipe(*p);
  pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
  if (pid == 0)
    ExecChild(cargv.data(), opts.cwd.empty() ? nullptr : opts.cwd.c_str(),
              opts.uptime_seconds ? &offset_line : nullptr, in.read.get(), out.write.get(), err.write.get(),
              report.write.get());
  // Closing the parent's copies of the child's ends is needed. Without it, out and err would never
  // reach end of file and the report read below would block forever.
  in.read.Close();
  out.write.Close();
  err.write.Close();
  report.write.Close();

  RunResult res;
  // The report pipe closes on a successful exec, or carries the failure.
  ChildFailure failure{};
  ssize_t got;
  // Blocks until the program is exec'd, when read returns 0 as the last write end closes, or until
  // a failure arrives. Nothing is written to this pipe after exec, so reading it before Exchange
  // loses nothing.
  do {
    got = ::read(report.read.get(), &failure, sizeof failure);
  } while (got < 0 && errno == EINTR);
  Exchange(in.write, opts.input, out.read, err.read, res);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) throw std::runtime_error(std::string("waitpid: ") + std::strerror(errno));
  }
  // A program ended by a signal gets 128 plus the signal number, so SIGKILL gives 137; a failed
  // start gives 127.
  res.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  // A full report means the program never ran, and the reason is appended to err, for example
  // "cannot enter /x: No such file or directory".
  if (got == static_cast<ssize_t>(sizeof failure)) {
    const char *what = failure.step == kChdir           ? "cannot enter "
                       : failure.step == kTimeNamespace ? "cannot set the uptime for "
                                                        : "cannot run ";
    const std::string &object = failure.step == kChdir ? opts.cwd : argv[0];
    res.err += std::string(what) + object + ": " + std::strerror(failure.error) + "\n";
  }
  return res;
}

std::vector<std::string> SyslogLines() {
  RequireUnit("SyslogLines");
  static std::atomic<unsigned> sequence{0};
  // The process id, a per-process call count and the steady clock make the marker unique, so an
  // older marker never satisfies this wait.
  const std::string marker = kBarrierPrefix + std::to_string(::getpid()) + "-" + std::to_string(++sequence) +
                             "-" +
                             std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
  // The marker must get through whatever mask the code under test set.
  int old_mask = ::setlogmask(LOG_UPTO(LOG_DEBUG));
  ::syslog(LOG_INFO, "%s", marker.c_str());
  ::setlogmask(old_mask);

  const auto deadline = std::chrono::steady_clock::now() + kBarrierTimeout;
  for (;;) {
    std::string text = ReadIfPresent(kSyslogFile);
    // Only whole lines: the last one may still be being written.
    text.erase(text.rfind('\n') == std::string::npos ? 0 : text.rfind('\n') + 1);
    // The marker is logged after everything logged before this call, so finding it is taken as the
    // sign that the file has caught up.
    if (text.find(marker) != std::string::npos) {
      std::vector<std::string> lines;
      for (std::string &line : SplitLines(text))
        if (line.find(kBarrierPrefix) == std::string::npos) lines.push_back(std::move(line));
      return lines;
    }
    if (std::chrono::steady_clock::now() > deadline)
      throw std::runtime_error(std::string("the system log marker never reached ") + kSyslogFile +
                               ": is the unit's log collector running?");
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

// Each call writes and waits for its own marker, so every call waits on the log again.
bool SyslogHas(std::string_view text) {
  for (const std::string &line : SyslogLines())
    if (line.find(text) != std::string::npos) return true;
  return false;
}

void SetKernel(const std::string &key, const std::string &value) {
  RequireUnit("SetKernel");
  // An '=' in the key, or a newline in either key or value, would produce lines that no longer
  // parse as one key=value pair.
  if (key.empty() || key.find_first_of("=\n") != std::string::npos || value.find('\n') != std::string::npos)
    throw std::invalid_argument("SetKernel: bad key or value");
  std::string updated;
  bool placed = false;
  for (const std::string &line : SplitLines(ReadIfPresent(kKernelConf))) {
    // Lines starting with "key=" match. The first is replaced in place, later duplicates are
    // dropped, and the key is appended when none matched, so a missing file yields just that one
    // line.
    if (line.compare(0, key.size() + 1, key + "=") == 0) {
      if (!placed) updated += key + "=" + value + "\n";
      placed = true;
    } else {
      updated += line + "\n";
    }
  }
  if (!placed) updated += key + "=" + value + "\n";

  // The text is written to a temporary file, synced and renamed over the original, so a reader
  // sees either the old file or the new one, never a partial one.
  const std::string tmp = std::string(kKernelConf) + ".tmp";
  Fd fd(::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  if (fd.get() < 0 ||
      ::write(fd.get(), updated.data(), updated.size()) != static_cast<ssize_t>(updated.size()) ||
      ::fsync(fd.get()) != 0 || ::rename(tmp.c_str(), kKernelConf) != 0)
    throw std::runtime_error(std::string("cannot rewrite ") + kKernelConf + ": " + std::strerror(errno));
}

std::string BuildBin(const std::string &name) {
  RequireUnit("BuildBin");
  const char *dir = std::getenv("TAVO_BUILD_DIR");
  if (dir == nullptr || *dir == '\0') throw std::runtime_error("TAVO_BUILD_DIR is not set");
  // Example: name "updater" with TAVO_BUILD_DIR set to /b gives /b/bin/updater.
  return std::string(dir) + "/bin/" + name;
}

}  // namespace tavo::testing

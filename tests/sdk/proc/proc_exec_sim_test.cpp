/*
 * Checks TLIBProcExec inside a simulated unit: what the started program sees (environment, working
 * directory, session, standard and inherited descriptors), how up to four arguments reach it, what
 * comes back for exit statuses, programs that cannot start and killing signals, and that the
 * caller's locks, SIGCHLD disposition and interrupted waits leave the result alone. WaitingProgram
 * publishes its pid and spins until a "go" file appears. RunObserved runs it while a second thread
 * in ObserveThenRelease reads /proc/<pid> and then writes "go", which lets the program end and
 * TLIBProcExec return. Each test works in its own TempDir held by the ProcExec fixture.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/files.h"
#include "support/temp_dir.h"
#include "tavosdk/base.h"
#include "tavosdk/filelock.h"
#include "tavosdk/proc.h"

namespace {

using tavo::testing::ReadFile;
using tavo::testing::SplitLines;
using tavo::testing::TempDir;
using tavo::testing::TryReadFile;
using tavo::testing::WriteFile;

class ProcExec : public ::testing::Test {
 protected:
  void SetUp() override {
    // The programs run here see /dev/null and the lock directory: only ever
    // inside a simulated unit.
    ASSERT_NE(std::getenv("TAVO_IN_UNIT"), nullptr) << "run through tools/unit";
    // Clears the error code so the later checks that TLIBErrGet() is 0 see only what the test's
    // own calls recorded.
    TLIBErrSetCode(0);
  }

  // Writes an executable shell script into the test's directory.
  std::string Script(const std::string &name, const std::string &body) {
    std::string path = dir_.Join(name);
    // Mode 0755 lets TLIBProcExec exec the file directly through its "#!/bin/sh" line.
    WriteFile(path, "#!/bin/sh\n" + body, 0755);
    return path;
  }
  std::string Path(const std::string &name) const { return dir_.Join(name); }

  // The test's private directory: scripts, pid, go and output files all live here, so tests never
  // see each other's files.
  TempDir dir_;
};

// ---- The program's surroundings ------------------------------------------

// What a running program looks like from outside: its process entry read
// while it waits to be let go.
struct Observed {
  // Stays false when no pid file appeared before the deadline; every other field then keeps its
  // default.
  bool seen = false;
  pid_t pid = 0;
  std::string environ;
  std::string cwd;
  std::map<int, std::string> fds;  // descriptor -> what it refers to
  pid_t ppid = 0, pgrp = 0, session = 0;
  // tty_nr from /proc stat, where 0 means no controlling terminal; -1 marks a value never read.
  int tty = -1;
};

// The program: reports its pid, then waits until the observer is done.
std::string WaitingProgram(const std::string &dir) {
  // The pid goes to pid.tmp and is renamed, so the observer never reads a half-written number; the
  // loop then polls every 10 ms for the go file.
  return "echo $$ > '" + dir + "/pid.tmp' && mv '" + dir + "/pid.tmp' '" + dir + "/pid'\n" +
         "while [ ! -e '" + dir + "/go' ]; do sleep 0.01; done\n";
}

Observed ObserveThenRelease(const std::string &dir) {
  Observed o;
  std::string pid_text;
  // If the pid never appears within 20 seconds, the go file is still written below so a late
  // program can finish.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!TryReadFile(dir + "/pid", &pid_text) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  if (!pid_text.empty()) {
    o.seen = true;
    o.pid = std::stoi(pid_text);
    const std::string proc = "/proc/" + std::to_string(o.pid);
    o.environ = ReadFile(proc + "/environ");
    o.cwd = std::filesystem::read_symlink(proc + "/cwd").string();
    for (const auto &entry : std::filesystem::directory_iterator(proc + "/fd")) {
      std::error_code ec;
      auto target = std::filesystem::read_symlink(entry.path(), ec);
      o.fds[std::stoi(entry.path().filename().string())] = ec ? "?" : target.string();
    }
    // "pid (comm) state ppid pgrp session tty_nr ..."
    std::string stat = ReadFile(proc + "/stat");
    // The command name may hold spaces or ')', so parsing starts after the last ')'; the fields
    // then read in order: state, ppid, pgrp, session, tty_nr.
    std::istringstream rest(stat.substr(stat.rfind(')') + 1));
    std::string state;
    rest >> state >> o.ppid >> o.pgrp >> o.session >> o.tty;
  }
  // Written in every case, seen or not, because the program only exits once go exists and
  // TLIBProcExec blocks until it does.
  WriteFile(dir + "/go", "");
  return o;
}

// Runs the waiting program through TLIBProcExec while another thread looks
// at it.
Observed RunObserved(const std::string &script, const std::string &dir, int *status) {
  Observed o;
  // The observer needs its own thread: TLIBProcExec does not return until the program exits, and
  // the program waits for the observer's go file.
  std::thread observer([&] { o = ObserveThenRelease(dir); });
  *status = TLIBProcExec(script.c_str(), nullptr, nullptr, nullptr, nullptr);
  observer.join();
  return o;
}

// Descriptors of this process that a program it starts would inherit, with
// what they refer to.
std::map<int, std::string> InheritableFds() {
  std::map<int, std::string> out;
  for (const auto &entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    int fd = std::stoi(entry.path().filename().string());
    // Only descriptors with readable flags, no FD_CLOEXEC and a readable target count, since exec
    // closes the close-on-exec ones.
    int flags = fcntl(fd, F_GETFD);
    std::error_code ec;
    auto target = std::filesystem::read_symlink(entry.path(), ec);
    if (flags >= 0 && (flags & FD_CLOEXEC) == 0 && !ec) out[fd] = target.string();
  }
  return out;
}

TEST_F(ProcExec, ProgramRunsCleanAndDetached) {
  const std::string script = Script("observed", WaitingProgram(dir_.path()));
  // Taken before the run, so the comparison uses exactly what this process held when it started
  // the program.
  const std::map<int, std::string> inheritable = InheritableFds();
  int status = -2;
  Observed o = RunObserved(script, dir_.path(), &status);
  ASSERT_TRUE(o.seen);
  EXPECT_EQ(status, 0);

  EXPECT_EQ(o.environ, "");  // no environment at all
  EXPECT_EQ(o.cwd, "/");
  // A session and process group of its own, no controlling terminal.
  EXPECT_EQ(o.ppid, getpid());
  // Session and process group equal to the program's own pid mean it leads a new session.
  EXPECT_EQ(o.session, o.pid);
  EXPECT_EQ(o.pgrp, o.pid);
  EXPECT_NE(getsid(0), o.pid);
  EXPECT_EQ(o.tty, 0);

  for (int fd : {0, 1, 2}) EXPECT_EQ(o.fds[fd], "/dev/null") << "descriptor " << fd;
  // Beyond 0 to 2, only the shell's own script and what this process hands
  // on to every program it starts (its descriptors without close-on-exec).
  for (const auto &[fd, target] : o.fds) {
    // The shell keeps the script it is reading open on some descriptor, so that target is allowed.
    if (fd <= 2 || target == script) continue;
    auto inherited = inheritable.find(fd);
    EXPECT_TRUE(inherited != inheritable.end() && inherited->second == target)
        << "descriptor " << fd << " -> " << target << " leaked into the program";
  }
}

TEST_F(ProcExec, ProgramGetsDevNullAlsoWhenTheCallerHasNoStandardInput) {
  // With descriptor 0 closed, "/dev/null" itself opens as 0 and must stay.
  const std::string script = Script("observed", WaitingProgram(dir_.path()));
  // Stdin is kept on a close-on-exec descriptor of at least 10, so it neither fills 0 to 2 nor
  // reaches the program; closing 0 makes the next open, presumably the library's /dev/null, land
  // on 0.
  int saved = fcntl(0, F_DUPFD_CLOEXEC, 10);
  ASSERT_GE(saved, 0);
  close(0);
  int status = -2;
  Observed o = RunObserved(script, dir_.path(), &status);
  // Restores the test process's stdin before any assertion can return early.
  dup2(saved, 0);
  close(saved);
  ASSERT_TRUE(o.seen);
  EXPECT_EQ(status, 0);
  for (int fd : {0, 1, 2}) EXPECT_EQ(o.fds[fd], "/dev/null") << "descriptor " << fd;
}

TEST_F(ProcExec, ProgramNeitherHoldsNorReleasesTheCallersLocks) {
  ASSERT_EQ(TLIBFileLock(0x806, 0), 0);  // settings file, exclusive
  ASSERT_EQ(TLIBFileLock(0x015, 0), 0);  // passwd, shared
  const std::string script = Script("observed", WaitingProgram(dir_.path()));
  int status = -2;
  Observed o = RunObserved(script, dir_.path(), &status);
  ASSERT_TRUE(o.seen);
  EXPECT_EQ(status, 0);
  // Locks taken by open file would stay held through any inherited descriptor, so no descriptor of
  // the program may point under /tmp/lock/.
  for (const auto &[fd, target] : o.fds)
    EXPECT_NE(target.rfind("/tmp/lock/", 0), 0u) << "descriptor " << fd << " -> " << target;

  // Another process still finds both taken; once this process lets go, free.
  const std::string probe = Script("probe",
                                   "flock -n -x /tmp/lock/lock_tavoinfo true || exit 1\n"
                                   "flock -n -x /tmp/lock/lock_pw true || exit 2\n");
  // The probe exits 1 while the first lock is held, 2 once only the second is, and 0 when both are
  // free; each release changes its answer, so the program let go of neither.
  EXPECT_EQ(TLIBProcExec(probe.c_str(), nullptr, nullptr, nullptr, nullptr), 1);
  ASSERT_EQ(TLIBFileUnlock(0x800), 0);
  EXPECT_EQ(TLIBProcExec(probe.c_str(), nullptr, nullptr, nullptr, nullptr), 2);
  ASSERT_EQ(TLIBFileUnlock(0x010), 0);
  EXPECT_EQ(TLIBProcExec(probe.c_str(), nullptr, nullptr, nullptr, nullptr), 0);
}

// ---- Arguments --------------------------------------------------------------

TEST_F(ProcExec, PassesPathAndArgumentsUpToTheFirstNull) {
  const std::string out = Path("args");
  const std::string script = Script(
      "args.sh", "{ echo \"$0\"; echo $#; for a in \"$@\"; do echo \"[$a]\"; done; } > '" + out + "'\n");
  const char *s = script.c_str();
  struct Case {
    // Four argument slots; TLIBProcExec stops at the first null, so later slots are ignored.
    const char *args[4];
    std::vector<std::string> lines;  // after $0
  } cases[] = {
      {{nullptr, nullptr, nullptr, nullptr}, {"0"}},
      {{"start", nullptr, nullptr, nullptr}, {"1", "[start]"}},
      {{"-Rf", "/a b", "/c", nullptr}, {"3", "[-Rf]", "[/a b]", "[/c]"}},
      {{"1", "2", "3", "4"}, {"4", "[1]", "[2]", "[3]", "[4]"}},
      {{"only", nullptr, "ignored", "ignored"}, {"1", "[only]"}},
      {{nullptr, "ignored", nullptr, "ignored"}, {"0"}},
      {{"", "$HOME;*", nullptr, nullptr}, {"2", "[]", "[$HOME;*]"}},  // passed as they are
  };
  for (const Case &c : cases) {
    // Removing the output first makes a run that writes nothing fail at TryReadFile instead of
    // reading the previous case's file.
    std::filesystem::remove(out);
    EXPECT_EQ(TLIBProcExec(s, c.args[0], c.args[1], c.args[2], c.args[3]), 0);
    // $0 is the path exactly as passed, followed by $# and each argument in brackets; "/a b" stays
    // one argument and "$HOME;*" is not expanded.
    std::vector<std::string> want = {script};
    want.insert(want.end(), c.lines.begin(), c.lines.end());
    std::string got;
    ASSERT_TRUE(TryReadFile(out, &got));
    EXPECT_EQ(SplitLines(got), want);
  }
  EXPECT_EQ(TLIBErrGet(), 0);
}

// ---- Results ----------------------------------------------------------------

TEST_F(ProcExec, ReturnsTheExitStatusAndRecordsNothing) {
  for (int code : {0, 1, 3, 127, 254, 255}) {
    const std::string script = Script("exit" + std::to_string(code), "exit " + std::to_string(code) + "\n");
    // Exit codes 0 to 255 come back unchanged and record no error, so a program's own 255 looks
    // the same as a program that could not start.
    EXPECT_EQ(TLIBProcExec(script.c_str(), nullptr, nullptr, nullptr, nullptr), code);
  }
  EXPECT_EQ(TLIBErrGet(), 0);
}

TEST_F(ProcExec, ProgramThatCannotStartGives255AndRecordsNothing) {
  WriteFile(Path("not-executable"), "#!/bin/sh\nexit 0\n", 0644);
  WriteFile(Path("no-interpreter"), "#!/nonexistent/shell\nexit 0\n", 0755);
  WriteFile(Path("not-a-program"),
            "\x7f"
            "ELF garbage",
            0755);
  mkdir(Path("a-directory").c_str(), 0755);
  const std::string paths[] = {
      Path("missing"),       Path("not-executable"), Path("no-interpreter"),
      Path("not-a-program"), Path("a-directory"),    "",
  };
  for (const std::string &path : paths) {
    // Each path that exec cannot run, from a missing file to an empty string, gives 255 with no
    // error recorded.
    EXPECT_EQ(TLIBProcExec(path.c_str(), "x", nullptr, nullptr, nullptr), 255) << path;
  }
  EXPECT_EQ(TLIBErrGet(), 0);
}

TEST_F(ProcExec, ProgramEndedBySignalGivesMinusOneWithChildFailed) {
  for (const char *sig : {"KILL", "TERM", "SEGV", "ABRT"}) {
    const std::string script =
        Script(std::string("kill-") + sig, std::string("kill -") + sig + " $$\nexit 0\n");
    TLIBErrSetCode(0);
    // The shell kills itself, so "exit 0" never runs; a killing signal gives -1, ERR_CHILD_FAILED
    // and "proc_exec" as the error file.
    EXPECT_EQ(TLIBProcExec(script.c_str(), nullptr, nullptr, nullptr, nullptr), -1) << sig;
    EXPECT_EQ(TLIBErrGet(), ERR_CHILD_FAILED) << sig;
    EXPECT_STREQ(TLIBErrGetFile(), "proc_exec");
  }
}

// ---- SIGCHLD ----------------------------------------------------------------

void CountSignal(int) {}

struct Disposition {
  const char *name;
  void (*handler)(int);
  int flags;
};

// Lets gtest print the parameter by its name in failure messages.
void PrintTo(const Disposition &d, std::ostream *os) { *os << d.name; }

class ProcExecSigchld : public ProcExec, public ::testing::WithParamInterface<Disposition> {
 protected:
  // Puts SIGCHLD back to default so later tests do not inherit the case's disposition.
  void TearDown() override { signal(SIGCHLD, SIG_DFL); }
};

// Under SIG_IGN or SA_NOCLDWAIT the kernel may reap children itself; the test still expects the
// real status 3 and the signal result -1, and the caller's handler and SA_NOCLDWAIT bit unchanged
// afterwards.
TEST_P(ProcExecSigchld, CallerStillGetsTheRealStatusAndKeepsItsDisposition) {
  const Disposition &d = GetParam();
  struct sigaction set {};
  set.sa_handler = d.handler;
  set.sa_flags = d.flags;
  sigemptyset(&set.sa_mask);
  ASSERT_EQ(sigaction(SIGCHLD, &set, nullptr), 0);

  const std::string three = Script("exit3", "exit 3\n");
  const std::string killed = Script("killed", "kill -KILL $$\n");
  EXPECT_EQ(TLIBProcExec(three.c_str(), nullptr, nullptr, nullptr, nullptr), 3);
  EXPECT_EQ(TLIBErrGet(), 0);
  EXPECT_EQ(TLIBProcExec(killed.c_str(), nullptr, nullptr, nullptr, nullptr), -1);
  EXPECT_EQ(TLIBErrGet(), ERR_CHILD_FAILED);

  struct sigaction after {};
  ASSERT_EQ(sigaction(SIGCHLD, nullptr, &after), 0);
  EXPECT_EQ(after.sa_handler, d.handler);
  // Only the SA_NOCLDWAIT bit is compared, not the whole flags word.
  EXPECT_EQ(after.sa_flags & SA_NOCLDWAIT, d.flags & SA_NOCLDWAIT);
}

INSTANTIATE_TEST_SUITE_P(
    Dispositions, ProcExecSigchld,
    ::testing::Values(Disposition{"Default", SIG_DFL, 0}, Disposition{"NoChildWait", SIG_DFL, SA_NOCLDWAIT},
                      Disposition{"Ignored", SIG_IGN, 0},
                      Disposition{"IgnoredNoChildWait", SIG_IGN, SA_NOCLDWAIT},
                      Disposition{"HandlerNoChildWait", CountSignal, SA_NOCLDWAIT | SA_RESTART},
                      Disposition{"HandlerNoRestart", CountSignal, 0}),
    [](const ::testing::TestParamInfo<Disposition> &p) { return std::string(p.param.name); });

// ---- Interrupted waits -------------------------------------------------------

void OnAlarm(int) {}

TEST_F(ProcExec, SignalsToTheCallerDoNotCutTheWaitShort) {
  // A timer firing every 10 ms with a handler that does not restart system
  // calls interrupts the wait many times while the program runs.
  struct sigaction alarm {};
  alarm.sa_handler = OnAlarm;
  sigemptyset(&alarm.sa_mask);
  ASSERT_EQ(sigaction(SIGALRM, &alarm, nullptr), 0);
  // First expiry and interval both 10 000 µs; over the 0.3 s sleep that is about 30 alarms, each
  // able to interrupt a wait, since the handler has no SA_RESTART.
  itimerval every10ms{{0, 10000}, {0, 10000}};
  ASSERT_EQ(setitimer(ITIMER_REAL, &every10ms, nullptr), 0);

  const std::string script = Script("slow", "sleep 0.3\nexit 7\n");
  int status = TLIBProcExec(script.c_str(), nullptr, nullptr, nullptr, nullptr);

  // The timer and handler are undone before the checks, so a failed expectation cannot leave
  // alarms firing into later tests.
  itimerval off{};
  setitimer(ITIMER_REAL, &off, nullptr);
  signal(SIGALRM, SIG_DFL);
  EXPECT_EQ(status, 7);
  EXPECT_EQ(TLIBErrGet(), 0);
}

}  // namespace

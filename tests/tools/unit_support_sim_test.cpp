// The in-unit test helpers: running programs, reading the unit's system log
// and steering the kernel stand-in. Each case runs in a fresh unit.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <syslog.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/files.h"
#include "support/unit.h"

namespace {

// Inside a TEST body the test's own Run() hides an unqualified Run.
namespace tu = tavo::testing;
using tavo::testing::BuildBin;
using tavo::testing::FileExists;
using tavo::testing::ReadFile;
using tavo::testing::RunOptions;
using tavo::testing::RunResult;
using tavo::testing::SetKernel;
using tavo::testing::SyslogHas;
using tavo::testing::SyslogLines;
using tavo::testing::WriteFile;

// Whole-line equality, not a substring.
bool Contains(const std::vector<std::string> &lines, const std::string &line) {
  for (const std::string &l : lines)
    if (l == line) return true;
  return false;
}

TEST(UnitRun, ReportsStatusOutputAndErrorOfTheProgram) {
  struct Case {
    const char *name;
    std::vector<std::string> argv;
    RunOptions opts;
    int status;
    std::string out, err;
  } cases[] = {
      {"both streams and exit status",
       {"sh", "-c", "echo out; echo err >&2; exit 3"},
       {},
       3,
       "out\n",
       "err\n"},
      {"killed by a signal", {"sh", "-c", "kill -TERM $$"}, {}, 128 + SIGTERM, "", ""},
      {"standard input", {"cat"}, {.input = "line one\nline two"}, 0, "line one\nline two", ""},
      {"no input is end of file", {"wc", "-c"}, {}, 0, "0\n", ""},
      {"working directory", {"pwd"}, {.cwd = "/etc.defaults"}, 0, "/etc.defaults\n", ""},
      {"arguments reach the program unchanged",
       {"printf", "[%s]", "a b", "$HOME", "*"},
       {},
       0,
       "[a b][$HOME][*]",
       ""},
  };
  for (const Case &c : cases) {
    RunResult r = tu::Run(c.argv, c.opts);
    EXPECT_EQ(r.status, c.status) << c.name;
    EXPECT_EQ(r.out, c.out) << c.name;
    EXPECT_EQ(r.err, c.err) << c.name;
  }
}

// A program that cannot be started, or a working directory that cannot be entered, reports status
// 127 and the cause on the error stream.
TEST(UnitRun, ExplainsWhatCouldNotBeStarted) {
  RunResult missing = tu::Run({"/no/such/program"});
  EXPECT_EQ(missing.status, 127);
  EXPECT_EQ(missing.err, "cannot run /no/such/program: No such file or directory\n");

  RunResult bad_dir = tu::Run({"pwd"}, {.cwd = "/no/such/dir"});
  EXPECT_EQ(bad_dir.status, 127);
  EXPECT_EQ(bad_dir.out, "");
  EXPECT_EQ(bad_dir.err, "cannot enter /no/such/dir: No such file or directory\n");
}

TEST(UnitRun, CopesWithLargeStreamsAndUnreadInput) {
  // Both streams fill their pipes at the same time: neither may stall.
  RunResult big = tu::Run({"sh", "-c", "head -c 300000 /dev/zero; head -c 200000 /dev/zero >&2"});
  EXPECT_EQ(big.status, 0);
  EXPECT_EQ(big.out.size(), 300000u);
  EXPECT_EQ(big.err.size(), 200000u);

  // A program that ends without reading a large input must not take the
  // test program down with SIGPIPE.
  RunResult unread = tu::Run({"true"}, {.input = std::string(4 << 20, 'x')});
  EXPECT_EQ(unread.status, 0);
}

// Records a failed run and returns the first number in /proc/uptime.
double UptimeOf(const RunResult &r) {
  EXPECT_EQ(r.status, 0) << r.err;
  return std::strtod(r.out.c_str(), nullptr);
}

TEST(UnitRun, StartsTheProgramAtTheRequestedUptime) {
  for (int seconds : {0, 5, 300, 301, 100000}) {
    // The reported uptime may exceed the request by less than 0.9 seconds.
    double seen = UptimeOf(tu::Run({"cat", "/proc/uptime"}, {.uptime_seconds = seconds}));
    EXPECT_GE(seen, seconds);
    EXPECT_LT(seen, seconds + 0.9) << "uptime " << seconds;
  }
  // Without the option the program shares the unit's clock.
  double own = std::strtod(ReadFile("/proc/uptime").c_str(), nullptr);
  double plain = UptimeOf(tu::Run({"cat", "/proc/uptime"}));
  EXPECT_GE(plain, own);
  EXPECT_LT(plain, own + 5);
}

TEST(UnitSyslog, CollectsEachMessageAsOneLineWithItsSeverity) {
  const char *severities[] = {"emerg", "alert", "crit", "err", "warning", "notice", "info", "debug"};
  for (const char *sev : severities) {
    RunResult r =
        tu::Run({"logger", "-t", "sevtest", "-p", std::string("user.") + sev, std::string(sev) + " message"});
    ASSERT_EQ(r.status, 0) << r.err;
  }
  // syslog() from inside the test process: a trailing line feed is dropped and an inner one
  // becomes a space.
  openlog("unit-support", 0, LOG_USER);
  syslog(LOG_WARNING, "%s", "ends with a line feed\n");
  syslog(LOG_ERR, "%s", "two\nlines");
  closelog();

  std::vector<std::string> lines = SyslogLines();
  for (const char *sev : severities)
    EXPECT_TRUE(Contains(lines, std::string(sev) + " sevtest: " + sev + " message")) << sev;
  EXPECT_TRUE(Contains(lines, "warning unit-support: ends with a line feed"));
  EXPECT_TRUE(Contains(lines, "err unit-support: two lines"));
  // No collected line may contain the text "barrier".
  for (const std::string &line : lines) EXPECT_EQ(line.find("barrier"), std::string::npos) << line;
}

TEST(UnitSyslog, KeepsTheOrderAndSeesEverythingSentBefore) {
  for (int round = 0; round < 3; ++round) {
    std::string text = "ordered " + std::to_string(round);
    ASSERT_EQ(tu::Run({"logger", "-t", "order", text}).status, 0);
    // Asked right after the sender ended: the line must be there already.
    EXPECT_TRUE(SyslogHas(text)) << text;
  }
  std::vector<std::string> lines = SyslogLines();
  std::vector<std::string> ordered;
  for (const std::string &l : lines)
    if (l.rfind("notice order: ", 0) == 0) ordered.push_back(l.substr(14));
  EXPECT_EQ(ordered, (std::vector<std::string>{"ordered 0", "ordered 1", "ordered 2"}));
  EXPECT_FALSE(SyslogHas("never sent"));
}

TEST(UnitSyslog, GetsThroughALogMaskSetByTheCodeUnderTest) {
  // setlogmask returns the previous mask. Only EMERG passes while this mask holds, so the INFO
  // message is not sent.
  int before = setlogmask(LOG_MASK(LOG_EMERG));
  syslog(LOG_INFO, "%s", "masked out");
  EXPECT_NO_THROW(SyslogLines());
  // SyslogLines must work under the mask and leave it exactly as the code under test set it.
  EXPECT_EQ(setlogmask(before), LOG_MASK(LOG_EMERG));  // left as it was
  EXPECT_FALSE(SyslogHas("masked out"));
}

// Sends each text as one datagram to the log socket at path.
void SendRaw(const std::string &path, const std::vector<std::string> &texts) {
  // Each text goes out as its own datagram, one sendto each. A short send is reported per text.
  int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // addr is zeroed, so a path shorter than sun_path keeps its terminator.
  ASSERT_LT(path.size(), sizeof addr.sun_path);
  path.copy(addr.sun_path, path.size());
  for (const std::string &t : texts)
    EXPECT_EQ(sendto(fd, t.data(), t.size(), 0, reinterpret_cast<sockaddr *>(&addr), sizeof addr),
              static_cast<ssize_t>(t.size()))
        << t;
  close(fd);
}

TEST(UnitSyslog, StripsPriorityAndTimestampOnly) {
  using namespace std::string_literals;
  struct Case {
    std::string sent, line;
  } cases[] = {
      {"<11>Dec 13 10:00:00 updater[123]: main(201): Start of the updater...",
       "err updater[123]: main(201): Start of the updater..."},
      {"<191>Jan  2 03:04:05 tag: facility local7, debug", "debug tag: facility local7, debug"},
      {"<0>Feb 28 23:59:59 k: emergency", "emerg k: emergency"},
      {"<30>no time stamp here", "info no time stamp here"},
      {"<14>Dec 13 10:00:00 trailing feeds\n\n", "info trailing feeds"},
      {"<14>Dec 13 10:00:00 cut at NUL\0hidden"s, "info cut at NUL"},
      {"bare text counts as notice", "notice bare text counts as notice"},
      {"<x>not a priority", "notice <x>not a priority"},
      {"<12>Dec 13 1O:00:00 not a stamp", "warning Dec 13 1O:00:00 not a stamp"},
      {"<13>", "notice "},
  };
  std::vector<std::string> sent;
  for (const Case &c : cases) sent.push_back(c.sent);
  SendRaw("/dev/log", sent);
  std::vector<std::string> lines = SyslogLines();
  for (const Case &c : cases) EXPECT_TRUE(Contains(lines, c.line)) << c.line;
}

TEST(UnitSyslog, CollectorWritesEverythingQueuedBeforeItStops) {
  const std::string sock = "/tmp/drain.sock", out = "/tmp/drain.out";
  int ready[2];
  ASSERT_EQ(pipe2(ready, O_CLOEXEC), 0);
  // The collector tells it is ready by writing "ready\n" to its standard output, which the child
  // points at the pipe.
  const std::string bin = BuildBin("unit-syslogd");
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // dup2's copy lacks O_CLOEXEC, so the write end survives the exec while the original
    // descriptors close.
    dup2(ready[1], STDOUT_FILENO);
    execl(bin.c_str(), bin.c_str(), sock.c_str(), out.c_str(), static_cast<char *>(nullptr));
    _exit(127);
  }
  close(ready[1]);
  // At most 15 bytes are read into the zero-filled buffer, so it stays terminated.
  char word[16] = {};
  ASSERT_GT(read(ready[0], word, sizeof word - 1), 0);
  close(ready[0]);
  EXPECT_STREQ(word, "ready\n");
  struct stat st;
  ASSERT_EQ(stat(sock.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0666u);  // every user of the unit may log

  // Held still, it cannot read: the messages wait in its queue when the
  // stop request comes.
  ASSERT_EQ(kill(pid, SIGSTOP), 0);
  std::vector<std::string> queued;
  for (int i = 0; i < 8; ++i) queued.push_back("<13>queued " + std::to_string(i));
  SendRaw(sock, queued);
  // SIGTERM waits while the process is stopped and is delivered once SIGCONT resumes it, so the
  // collector must drain its queue first.
  ASSERT_EQ(kill(pid, SIGTERM), 0);
  ASSERT_EQ(kill(pid, SIGCONT), 0);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(ReadFile(out),
            "notice queued 0\nnotice queued 1\nnotice queued 2\nnotice queued 3\n"
            "notice queued 4\nnotice queued 5\nnotice queued 6\nnotice queued 7\n");
  // On stopping, the collector also removes its socket file.
  EXPECT_FALSE(FileExists(sock));
}

TEST(UnitKernel, SetKernelReplacesOrAddsOneKey) {
  const std::string conf = "/sim/kernel.conf";
  ASSERT_EQ(ReadFile(conf), "boot_medium=nor\ndriver_buffer=ok\n");
  // The existing key's value is replaced in place.
  SetKernel("driver_buffer", "enosys");
  EXPECT_EQ(ReadFile(conf), "boot_medium=nor\ndriver_buffer=enosys\n");
  // A key not yet present is appended at the end.
  SetKernel("driver_release", "5");
  EXPECT_EQ(ReadFile(conf), "boot_medium=nor\ndriver_buffer=enosys\ndriver_release=5\n");
  // A key that only starts like another one is a different key.
  SetKernel("boot", "x");
  EXPECT_EQ(ReadFile(conf), "boot_medium=nor\ndriver_buffer=enosys\ndriver_release=5\nboot=x\n");

  // Duplicate lines for a key collapse into one, and no .tmp file is left behind.
  WriteFile(conf, "boot_medium=nor\ndriver_buffer=1\ndriver_buffer=2\n");
  SetKernel("driver_buffer", "ok");
  EXPECT_EQ(ReadFile(conf), "boot_medium=nor\ndriver_buffer=ok\n");
  EXPECT_FALSE(FileExists(conf + ".tmp"));

  // A key containing '=', an empty key, or a value containing a line feed is rejected, and the
  // file is left unchanged.
  EXPECT_THROW(SetKernel("a=b", "1"), std::invalid_argument);
  EXPECT_THROW(SetKernel("", "1"), std::invalid_argument);
  EXPECT_THROW(SetKernel("k", "1\nboot_medium=doc"), std::invalid_argument);
  EXPECT_EQ(ReadFile(conf), "boot_medium=nor\ndriver_buffer=ok\n");
}

TEST(UnitHelpers, RefuseToWorkOutsideAUnit) {
  const std::string conf = ReadFile("/sim/kernel.conf");
  // Without TAVO_IN_UNIT each helper throws logic_error. The variable is set back afterwards, and
  // the kernel file must be untouched.
  ASSERT_EQ(unsetenv("TAVO_IN_UNIT"), 0);
  EXPECT_THROW(SetKernel("driver_buffer", "enosys"), std::logic_error);
  EXPECT_THROW(tu::Run({"true"}), std::logic_error);
  EXPECT_THROW(SyslogLines(), std::logic_error);
  EXPECT_THROW(BuildBin("updater"), std::logic_error);
  ASSERT_EQ(setenv("TAVO_IN_UNIT", "1", 1), 0);
  EXPECT_EQ(ReadFile("/sim/kernel.conf"), conf);
}

TEST(UnitHelpers, BuildBinNamesThisBuildsPrograms) {
  const char *build = std::getenv("TAVO_BUILD_DIR");
  ASSERT_NE(build, nullptr);
  // The path is TAVO_BUILD_DIR followed by "/bin/" and the program's name.
  EXPECT_EQ(BuildBin("unit-syslogd"), std::string(build) + "/bin/unit-syslogd");
  EXPECT_TRUE(FileExists(BuildBin("unit-syslogd")));
}

TEST(FreshUnit, StartsAsAnOrdinaryUnitWithTheBaseFiles) {
  struct File {
    const char *path;
    const char *content;
  } files[] = {
      {"/etc.defaults/tavoinfo.conf", "unique=\"tavonix_powerpc_k53g+_1hd\"\nsupportMTU=\"yes\"\n"},
      {"/etc/tavoinfo.conf", "eth0_mtu=\"1500\"\ndefaultfs=\"ext3\"\n"},
      {"/etc.defaults/VERSION",
       "majorversion=\"2\"\nminorversion=\"0\"\nbuildphase=\"3\"\nbuildnumber=\"600\"\n"},
      {"/sim/kernel.conf", "boot_medium=nor\ndriver_buffer=ok\n"},
  };
  // A fresh unit starts with these exact base files.
  for (const File &f : files) EXPECT_EQ(ReadFile(f.path), f.content) << f.path;
  struct stat st;
  for (const char *dir : {"/volume1", "/writeable", "/var/log"}) {
    ASSERT_EQ(stat(dir, &st), 0) << dir;
    EXPECT_TRUE(S_ISDIR(st.st_mode)) << dir;
  }
  // /dev/log must exist as a socket so that syslog() and logger can reach the collector.
  ASSERT_EQ(stat("/dev/log", &st), 0);
  EXPECT_TRUE(S_ISSOCK(st.st_mode));
  EXPECT_FALSE(FileExists("/proc/sys/kernel/tavo_hw_version"));  // not junior
  // No kernel log exists until something writes one.
  EXPECT_FALSE(FileExists("/sim/kernel.log"));
}

}  // namespace

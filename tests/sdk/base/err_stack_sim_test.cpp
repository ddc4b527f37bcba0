// The stack lines of the last failure sent to the console and the system
// log. Every case runs in a fresh unit, whose /dev has no console.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fcntl.h>
#include <cstdlib>
#include <string>

#include "support/files.h"
#include "support/unit.h"
#include "tavo/err_state.h"
#include "tavosdk/base.h"

namespace {

using tavo::testing::ReadFile;
using tavo::testing::SyslogHas;
using tavo::testing::WriteFile;

constexpr const char *kConsole = "/dev/console";

// Records a failure so that there are stack lines, and gives the first.
std::string RecordAFailure() {
  TLIBErrSet(ERR_FAILED, "err_stack_test", 1);
  const tavo::ErrState &st = tavo::GlobalErrState();
  if (st.frame_lines == nullptr || st.frame_count == 0) return {};
  return st.frame_lines[0];
}

TEST(ErrStackLog, MakesNoConsoleWhereThereIsNone) {
  ASSERT_NE(access(kConsole, F_OK), 0) << "the unit should have no console";
  const std::string first = RecordAFailure();
  ASSERT_FALSE(first.empty());
  TLIBErrStackLog();
  struct stat st;
  EXPECT_NE(lstat(kConsole, &st), 0) << "a file was made at " << kConsole;
  EXPECT_TRUE(SyslogHas(first)) << "the system log still gets every line";
}

TEST(ErrStackLog, LeavesAFileThatIsNoConsoleAsItWas) {
  WriteFile(kConsole, "not a console\n", 0644);
  const std::string first = RecordAFailure();
  ASSERT_FALSE(first.empty());
  TLIBErrStackLog();
  EXPECT_EQ(ReadFile(kConsole), "not a console\n");
  EXPECT_TRUE(SyslogHas(first));
}

// A terminal stands in for the console: every line reaches it.
TEST(ErrStackLog, WritesEachLineToTheConsole) {
  // The unit's /dev has no terminals of its own: a private instance of
  // the terminal file system provides one.
  ASSERT_EQ(mount("devpts", "/dev/pts", "devpts", 0, "newinstance,ptmxmode=0666,mode=0620"), 0);
  int master = open("/dev/pts/ptmx", O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(master, 0);
  ASSERT_EQ(unlockpt(master), 0);
  const char *terminal = ptsname(master);
  ASSERT_NE(terminal, nullptr);
  WriteFile(kConsole, "", 0600);
  ASSERT_EQ(mount(terminal, kConsole, nullptr, MS_BIND, nullptr), 0);

  RecordAFailure();
  TLIBErrStackLog();
  std::string shown;
  char buf[4096];
  pollfd p{master, POLLIN, 0};
  while (poll(&p, 1, 200) == 1) {
    ssize_t n = read(master, buf, sizeof buf);
    if (n <= 0) break;
    shown.append(buf, static_cast<size_t>(n));
  }
  const tavo::ErrState &st = tavo::GlobalErrState();
  ASSERT_GT(st.frame_count, 0);
  std::string expected;
  // The terminal turns each line feed into CR LF.
  for (int i = 0; i < st.frame_count; ++i) expected += std::string(st.frame_lines[i]) + "\r\n";
  EXPECT_EQ(shown, expected);
  umount(kConsole);
  close(master);
  umount("/dev/pts");
}

}  // namespace

// Line files: failures that need a unit (mounts, other users) and the
// system log trace. Every case runs in a fresh unit, as root.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>

#include "sdk_test_support.h"
#include "support/files.h"
#include "support/unit.h"
#include "tavosdk/base.h"
#include "tavosdk/conffile.h"

namespace {

using tavo::testing::FileExists;
using tavo::testing::ReadFile;
using tavo::testing::SyslogLines;
using tavo::testing::WriteFile;

constexpr uid_t kNobody = 65534;

struct Call {
  const char *what;
  std::function<int(const char *path)> run;
};

// A rename that fails is a failed change, not a success.
TEST(LineWriters, ReportAFailedRename) {
  // A file mounted over the target cannot be replaced by rename (EBUSY).
  const std::string path = "/etc/rsyncd.conf";
  const std::string before = "lock file = /var/run/rsyncd.lock\nauth users = a\n";
  WriteFile("/etc/cover.conf", before);
  WriteFile(path, "");
  ASSERT_EQ(mount("/etc/cover.conf", path.c_str(), nullptr, MS_BIND, nullptr), 0);
  const Call calls[] = {
      {"add",
       [](const char *p) { return TLIBFileAddLine(p, "lock file =", "use chroot = no", LINE_ADD_AFTER); }},
      {"set", [](const char *p) { return TLIBFileSetLine(p, "auth users =", "auth users = b", 0); }},
      {"delete", [](const char *p) { return TLIBFileSetLine(p, "auth users =", nullptr, 0); }},
      {"replace", [](const char *p) { return TLIBFileReplaceSubStr(p, "users", "people"); }},
  };
  for (const Call &c : calls) {
    TLIBErrSetCode(0);
    EXPECT_EQ(c.run(path.c_str()), -1) << c.what;
    EXPECT_EQ(TLIBErrGet(), ERR_RENAME_FAILED) << c.what;
    EXPECT_EQ(ReadFile(path), before) << c.what;
  }
  // The substring replacement takes its temporary file away again.
  EXPECT_FALSE(FileExists(path + ".tmp"));
  umount(path.c_str());
}

// A file system that fills up during a change fails it and leaves the file
// as it was, the append in place included.
TEST(LineWriters, LeaveTheFileWhenTheDiskIsFull) {
  ASSERT_EQ(mkdir("/etc/small", 0755), 0);
  ASSERT_EQ(mount("tmpfs", "/etc/small", "tmpfs", 0, "size=64k"), 0);
  const std::string path = "/etc/small/group";
  // Two full pages, so that any growth needs a page that is not there.
  std::string before;
  while (before.size() < 8192) before += "group" + std::to_string(before.size()) + ":x:100:\n";
  before.resize(8191);
  before += "\n";
  WriteFile(path, before);
  tavo::testing::FillFileSystem("/etc/small/fill");
  if (::testing::Test::HasFatalFailure()) return;
  const Call calls[] = {
      {"append", [](const char *p) { return TLIBFileAddLine(p, nullptr, "smmsp:x:102:", LINE_ADD_AFTER); }},
      {"add", [](const char *p) { return TLIBFileAddLine(p, nullptr, "smmsp:x:102:", 0); }},
      {"set",
       [](const char *p) { return TLIBFileSetLine(p, "group0:", "group0:x:100:admin", LINE_MATCH_PREFIX); }},
      {"replace", [](const char *p) { return TLIBFileReplaceSubStr(p, "group0:", "g:"); }},
  };
  for (const Call &c : calls) {
    TLIBErrSetCode(0);
    EXPECT_EQ(c.run(path.c_str()), -1) << c.what;
    EXPECT_EQ(TLIBErrGet(), ERR_WRITE_FAILED) << c.what;
    EXPECT_EQ(ReadFile(path), before) << c.what;
  }
  umount("/etc/small");
}

// A file that exists but cannot be read is not mistaken for a missing one
// and replaced by the single new line.
TEST(LineWriters, DoNotReplaceAFileTheyCannotRead) {
  ASSERT_EQ(mkdir("/var/nobody", 0755), 0);
  ASSERT_EQ(chown("/var/nobody", kNobody, kNobody), 0);
  const std::string path = "/var/nobody/secrets";
  const std::string before = "a:1\nb:2\n";
  WriteFile(path, before, 0200);
  ASSERT_EQ(chown(path.c_str(), kNobody, kNobody), 0);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    if (setgid(kNobody) != 0 || setuid(kNobody) != 0) _exit(10);
    TLIBErrSetCode(0);
    if (TLIBFileAddLine(path.c_str(), "a:", "c:3", 0) != -1 || TLIBErrGet() != ERR_OPEN_FAILED) _exit(1);
    TLIBErrSetCode(0);
    if (TLIBFileSetLine(path.c_str(), "a:", "a:9", 0) != -1 || TLIBErrGet() != ERR_OPEN_FAILED) _exit(2);
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(ReadFile(path), before);
}

TEST(SetLine, LeavesATraceOfDefaultfsPatterns) {
  const std::string path = "/etc/fstab.conf";
  WriteFile(path, "defaultfs=ext3\n");
  ASSERT_EQ(TLIBFileSetLine(path.c_str(), "defaultfs=", "defaultfs=ext4", LINE_MATCH_PREFIX), 1);
  ASSERT_EQ(TLIBFileSetLine(path.c_str(), "defaultfs=", nullptr, LINE_MATCH_PREFIX), 1);
  ASSERT_EQ(TLIBFileSetLine(path.c_str(), "other", nullptr, 0), 0);
  int traces = 0;
  bool with_line = false;
  bool with_null = false;
  for (const std::string &line : SyslogLines()) {
    if (line.find("szKey=") == std::string::npos) continue;
    ++traces;
    with_line |= line.find("szKey=defaultfs=, szLine=defaultfs=ext4") != std::string::npos;
    with_null |= line.find("szKey=defaultfs=, szLine=(null)") != std::string::npos;
  }
  EXPECT_EQ(traces, 2);
  EXPECT_TRUE(with_line);
  EXPECT_TRUE(with_null);
}

}  // namespace

// Key/value files at the appliance's own paths: the locked setter of
// "/etc/tavoinfo.conf", the system log trace, and failures that need a
// unit (mounts, other users). Every case runs in a fresh unit, as root.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "sdk_test_support.h"
#include "support/files.h"
#include "support/memory_limit.h"
#include "support/unit.h"
#include "tavosdk/base.h"
#include "tavosdk/conffile.h"
#include "tavosdk/filelock.h"

namespace {

using tavo::testing::FileExists;
using tavo::testing::ReadFile;
using tavo::testing::SplitLines;
using tavo::testing::SyslogLines;
using tavo::testing::WriteFile;

constexpr const char *kSettings = "/etc/tavoinfo.conf";
constexpr const char *kQuoted = "%s=\"%s\"\n";
constexpr uid_t kNobody = 65534;

// Runs body in a child process and returns its exit status (or -1).
int InChild(const std::function<int()> &body) {
  pid_t pid = fork();
  if (pid == 0) _exit(body());
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

TEST(InfoSetKeyValue, WritesTheQuotedFormUnderTheSettingsLock) {
  WriteFile(kSettings, "# settings\nhostname=\"box\"\nMTUValue=1500\n");
  ASSERT_EQ(TAVOINFOSetKeyValue("MTUValue", "9000"), 0);
  ASSERT_EQ(TAVOINFOSetKeyValue("ftphighport", "56123"), 0);
  EXPECT_EQ(ReadFile(kSettings), "# settings\nhostname=\"box\"\nMTUValue=\"9000\"\nftphighport=\"56123\"\n");
  // The lock is released again: another process gets it at once.
  EXPECT_EQ(InChild([] { return TLIBFileLock(0x806, 0) == 0 ? 0 : 1; }), 0);
}

TEST(InfoSetKeyValue, RefusesBadTextAndStillReleasesTheLock) {
  WriteFile(kSettings, "admin=\"no\"\n");
  TLIBErrSetCode(0);
  EXPECT_EQ(TAVOINFOSetKeyValue(nullptr, "v"), -1);
  EXPECT_EQ(TLIBErrGet(), ERR_BAD_PARAMETER);
  EXPECT_STREQ(TLIBErrGetFile(), "conf_info_set_key_value");
  TLIBErrSetCode(0);
  EXPECT_EQ(TAVOINFOSetKeyValue("k", "x\"\nadmin=\"yes"), -1);
  EXPECT_EQ(TLIBErrGet(), ERR_BAD_PARAMETER);
  // A key that would define another key, or make a comment line, is refused
  // before the lock is taken.
  for (const char *key : {"admin=yes #", "#admin", " admin"}) {
    SCOPED_TRACE(key);
    TLIBErrSetCode(0);
    EXPECT_EQ(TAVOINFOSetKeyValue(key, "v"), -1);
    EXPECT_EQ(TLIBErrGet(), ERR_BAD_PARAMETER);
    EXPECT_STREQ(TLIBErrGetFile(), "conf_info_set_key_value");
  }
  EXPECT_EQ(ReadFile(kSettings), "admin=\"no\"\n");
  EXPECT_EQ(InChild([] { return TLIBFileLock(0x806, 0) == 0 ? 0 : 1; }), 0);
}

TEST(InfoSetKeyValue, GivesUpWhenAnotherProcessHoldsTheLock) {
  WriteFile(kSettings, "k=\"1\"\n");
  int ready[2];
  int release[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(release), 0);
  pid_t holder = fork();
  ASSERT_GE(holder, 0);
  if (holder == 0) {
    char c = TLIBFileLock(0x806, 0) == 0 ? 'y' : 'n';
    (void)!write(ready[1], &c, 1);
    (void)!read(release[0], &c, 1);  // hold until told
    _exit(0);
  }
  char c = 0;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  ASSERT_EQ(c, 'y');
  auto start = std::chrono::steady_clock::now();
  TLIBErrSetCode(0);
  EXPECT_EQ(TAVOINFOSetKeyValue("k", "2"), -1);
  double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_EQ(TLIBErrGet(), ERR_LOCK_FAILED);
  EXPECT_GE(waited, 4.5);
  EXPECT_EQ(ReadFile(kSettings), "k=\"1\"\n");
  (void)!write(release[1], "x", 1);
  int status = 0;
  waitpid(holder, &status, 0);
  EXPECT_EQ(TAVOINFOSetKeyValue("k", "2"), 0);
}

// A settings file with a line too long for the memory left is not
// rewritten without the lines from there on.
TEST(InfoSetKeyValue, KeepsAFileItCannotReadWhole) {
  if (tavo::testing::kAddressSanitizer) GTEST_SKIP() << tavo::testing::kNoLimitUnderAsan;
  const std::string before = "hostname=\"box\"\nnote=\"" + std::string(16u << 20, 'y') + "\"\nk=\"1\"\n";
  WriteFile(kSettings, before);
  tavo::testing::LimitedOutcome o;
  ASSERT_TRUE(tavo::testing::RunWithAddressLimit(
      8u << 20,
      [] {
        TLIBErrSetCode(0);
        tavo::testing::LimitedOutcome r;
        r.rc = TAVOINFOSetKeyValue("hostname", "cellar");
        r.err = TLIBErrGet();
        return r;
      },
      &o));
  EXPECT_EQ(o.rc, -1);
  EXPECT_EQ(o.err, ERR_WRITE_FAILED);
  EXPECT_TRUE(ReadFile(kSettings) == before) << "the settings file changed";
}

// Many processes set their own keys at once: every change survives,
// because each rewrite of the file happens under the settings lock.
TEST(InfoSetKeyValue, ConcurrentWritersLoseNoKey) {
  constexpr int kWriters = 8;
  constexpr int kKeysEach = 12;
  WriteFile(kSettings, "hostname=\"box\"\n");
  std::vector<pid_t> children;
  for (int w = 0; w < kWriters; ++w) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      int failures = 0;
      for (int k = 0; k < kKeysEach; ++k) {
        std::string key = "w" + std::to_string(w) + "_k" + std::to_string(k);
        // Each key is written twice, the second value being the final one.
        failures += TAVOINFOSetKeyValue(key.c_str(), "first") != 0;
        failures += TAVOINFOSetKeyValue(key.c_str(), (key + "_final").c_str()) != 0;
      }
      _exit(failures == 0 ? 0 : 1);
    }
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a writer saw a failure";
  }
  std::vector<std::string> lines = SplitLines(ReadFile(kSettings));
  EXPECT_EQ(lines.size(), 1u + kWriters * kKeysEach);
  std::map<std::string, int> seen;
  for (const std::string &line : lines) ++seen[line];
  EXPECT_EQ(seen["hostname=\"box\""], 1);
  for (int w = 0; w < kWriters; ++w) {
    for (int k = 0; k < kKeysEach; ++k) {
      std::string key = "w" + std::to_string(w) + "_k" + std::to_string(k);
      EXPECT_EQ(seen[key + "=\"" + key + "_final\""], 1) << key;
    }
  }
}

TEST(SetKeyValue, LeavesOneTraceOfTheDefaultfsKey) {
  WriteFile(kSettings, "defaultfs=\"ext3\"\n");
  ASSERT_EQ(TLIBFileSetKeyValue(kSettings, "defaultfs", "ext4", kQuoted), 1);
  ASSERT_EQ(TLIBFileSetKeyValue(kSettings, "hostname", "box", kQuoted), 1);
  int traces = 0;
  for (const std::string &line : SyslogLines()) {
    if (line.find("szKey=") == std::string::npos) continue;
    ++traces;
    EXPECT_NE(line.find("szKey=defaultfs, szValue=ext4"), std::string::npos) << line;
  }
  EXPECT_EQ(traces, 1);
}

// A rename that fails is a failed change, not a success.
TEST(SetKeyValue, ReportsAFailedRename) {
  // A file mounted over the target cannot be replaced by rename (EBUSY).
  WriteFile("/etc/cover.conf", "k=\"1\"\n");
  WriteFile(kSettings, "");
  ASSERT_EQ(mount("/etc/cover.conf", kSettings, nullptr, MS_BIND, nullptr), 0);
  TLIBErrSetCode(0);
  EXPECT_EQ(TLIBFileSetKeyValue(kSettings, "k", "2", kQuoted), -1);
  EXPECT_EQ(TLIBErrGet(), ERR_RENAME_FAILED);
  TLIBErrSetCode(0);
  EXPECT_EQ(TLIBFileRemoveKey(kSettings, "k"), -1);
  EXPECT_EQ(TLIBErrGet(), ERR_RENAME_FAILED);
  EXPECT_EQ(TAVOINFOSetKeyValue("k", "3"), -1);
  EXPECT_EQ(ReadFile(kSettings), "k=\"1\"\n");
  umount(kSettings);
}

// A file system that fills up during the rewrite fails the change and
// leaves the file as it was.
TEST(SetKeyValue, LeavesTheFileWhenTheDiskIsFull) {
  ASSERT_EQ(mkdir("/etc/small", 0755), 0);
  ASSERT_EQ(mount("tmpfs", "/etc/small", "tmpfs", 0, "size=64k"), 0);
  const std::string path = "/etc/small/settings.conf";
  const std::string before = "k=\"1\"\n" + std::string(8000, '#') + "\n";
  WriteFile(path, before);
  // Fill the rest of the file system.
  tavo::testing::FillFileSystem("/etc/small/fill");
  if (::testing::Test::HasFatalFailure()) return;
  TLIBErrSetCode(0);
  EXPECT_EQ(TLIBFileSetKeyValue(path.c_str(), "k", "2", kQuoted), -1);
  EXPECT_EQ(TLIBErrGet(), ERR_WRITE_FAILED);
  EXPECT_EQ(ReadFile(path), before);
  TLIBErrSetCode(0);
  EXPECT_EQ(TLIBFileRemoveKey(path.c_str(), "k"), -1);
  EXPECT_EQ(TLIBErrGet(), ERR_WRITE_FAILED);
  EXPECT_EQ(ReadFile(path), before);
  umount("/etc/small");
}

TEST(SetKeyValue, KeepsTheOwnerOfTheFile) {
  WriteFile("/etc/curUID.conf", "uid=1025\n", 0640);
  ASSERT_EQ(chown("/etc/curUID.conf", 1234, 4321), 0);
  ASSERT_EQ(TLIBFileSetKeyValue("/etc/curUID.conf", "uid", "1026", nullptr), 1);
  struct stat st;
  ASSERT_EQ(stat("/etc/curUID.conf", &st), 0);
  EXPECT_EQ(st.st_uid, 1234u);
  EXPECT_EQ(st.st_gid, 4321u);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(ReadFile("/etc/curUID.conf"), "uid=1026\n");
}

// A file that exists but cannot be read is not mistaken for a missing one
// and replaced by a single line.
TEST(SetKeyValue, DoesNotReplaceAFileItCannotRead) {
  ASSERT_EQ(mkdir("/var/nobody", 0755), 0);
  ASSERT_EQ(chown("/var/nobody", kNobody, kNobody), 0);
  const std::string path = "/var/nobody/settings.conf";
  WriteFile(path, "a=\"1\"\nb=\"2\"\n", 0200);
  ASSERT_EQ(chown(path.c_str(), kNobody, kNobody), 0);
  int status = InChild([&] {
    if (setgid(kNobody) != 0 || setuid(kNobody) != 0) return 10;
    TLIBErrSetCode(0);
    if (TLIBFileSetKeyValue(path.c_str(), "a", "9", kQuoted) != -1) return 1;
    return TLIBErrGet() == ERR_OPEN_FAILED ? 0 : 2;
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(ReadFile(path), "a=\"1\"\nb=\"2\"\n");
}

}  // namespace

// Network-backup accounts on a simulated unit: the auth users line of
// "/etc/rsyncd.conf", the secrets file (created, renamed, deleted, always
// mode 0640 root:25, never written through a planted link), lookups that
// match the whole name only, refused values, and the daemon's start script
// (the unit's recording stand-in) around every change.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/files.h"
#include "support/rsyncd_support.h"
#include "support/unit.h"
#include "tavosdk/base.h"
#include "tavosdk/netbkp.h"

namespace {

namespace fs = std::filesystem;
using tavo::testing::FileExists;
using tavo::testing::ReadFile;
using tavo::testing::RsyncdCalls;
using tavo::testing::RsyncdState;
using tavo::testing::SetRsyncdStatus;
using tavo::testing::SyslogLines;
using tavo::testing::WriteFile;
using Lines = std::vector<std::string>;

const char kConf[] = "/etc/rsyncd.conf";
const char kSecrets[] = "/etc/rsyncd.secrets";
const char kConfHead[] = "uid = root\nlock file = /var/run/rsyncd.lock\n";
const char kSecretsLine[] = "secrets file = /etc/rsyncd.secrets\n";
const Lines kStopStart = {"S84rsyncd.sh [stop]", "S84rsyncd.sh [start]"};

class NetBackup : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(std::getenv("TAVO_IN_UNIT"), nullptr) << "runs only in a simulated unit";
    tavo::testing::InstallRsyncdScript();
    TLIBErrSetCode(0);
  }
};

// The secrets file has mode 0640, owner root and group 25.
void ExpectPrivateSecrets() {
  struct stat st;
  ASSERT_EQ(::lstat(kSecrets, &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(st.st_uid, 0u);
  EXPECT_EQ(st.st_gid, 25u);
}

std::string Get(const char *name) {
  char out[256] = "untouched";
  if (TAVONetBackupGetServerPasswd(name, out, sizeof out) != 0) return "failed";
  return out;
}

struct AuthCase {
  const char *name;
  const char *line;  // the auth users line before (null: none)
  const char *oldname;
  const char *newname;
  int op;
  const char *after;  // the line after (null: none)
};

const AuthCase kAuthCases[] = {
    {"AddToOneName", "auth users = root", nullptr, "rsync", NETBKP_OP_ADD, "auth users = root,rsync"},
    {"AddAgain", "auth users = root,rsync", nullptr, "rsync", NETBKP_OP_ADD, "auth users = root,rsync"},
    {"AddAgainOtherCase", "auth users = root,rsync", nullptr, "RSYNC", NETBKP_OP_ADD,
     "auth users = root,rsync"},
    {"RenameToTheSameName", "auth users = root,rsync", "root", "root", NETBKP_OP_SET,
     "auth users = root,rsync"},
    {"Rename", "auth users = root,rsync", "ROOT", "admin", NETBKP_OP_SET, "auth users = admin,rsync"},
    {"RenameUnlistedAppends", "auth users = root", "admin", "rsync", NETBKP_OP_SET,
     "auth users = root,rsync"},
    {"RemoveTheOnlyName", "auth users = root", "root", nullptr, NETBKP_OP_DEL, "auth users ="},
    {"AddToAnEmptyList", "auth users =", nullptr, "rsync", NETBKP_OP_ADD, "auth users = ,rsync"},
    {"RemoveOneOfTwo", "auth users = root, rsync ", "root", nullptr, NETBKP_OP_DEL, "auth users = rsync"},
    {"RemoveUnlisted", "auth users = root", "rsync", nullptr, NETBKP_OP_DEL, "auth users = root"},
    {"RemoveWithoutLine", nullptr, "root", nullptr, NETBKP_OP_DEL, nullptr},
    {"AddWithoutLine", nullptr, nullptr, "rsync", NETBKP_OP_ADD, "auth users = rsync"},
    {"RenameWithoutLine", nullptr, "root", "admin", NETBKP_OP_SET, "auth users = admin"},
};

class AuthUsers : public NetBackup, public ::testing::WithParamInterface<AuthCase> {};

TEST_P(AuthUsers, LineAfterTheChange) {
  const AuthCase &c = GetParam();
  const std::string tail = "[backup]\npath = /volume1/NetBackup\n";
  const std::string before = std::string(kConfHead) + (c.line ? std::string(c.line) + "\n" : "") + tail;
  WriteFile(kConf, before);
  ASSERT_EQ(NetBackupSetAuthUser(c.oldname, c.newname, c.op), 0);
  std::string expected = before;
  if (c.line && c.after) expected = std::string(kConfHead) + c.after + "\n" + tail;
  if (!c.line && c.after) expected = before + c.after + "\n";
  EXPECT_EQ(ReadFile(kConf), expected);
}

INSTANTIATE_TEST_SUITE_P(NetBackup, AuthUsers, ::testing::ValuesIn(kAuthCases),
                         [](const ::testing::TestParamInfo<AuthCase> &i) {
                           return std::string(i.param.name);
                         });

// A list that the 128-byte line cannot hold is refused, never cut.
TEST_F(NetBackup, AListTooLongForTheLineIsRefused) {
  const std::string names(100, 'n');
  const std::string before = std::string(kConfHead) + "auth users = " + names + "\n";
  WriteFile(kConf, before);
  EXPECT_EQ(NetBackupSetAuthUser(nullptr, "rsync", NETBKP_OP_ADD), 0) << "113 characters fit";
  WriteFile(kConf, before);
  EXPECT_EQ(NetBackupSetAuthUser(nullptr, "rsync-backup-acct", NETBKP_OP_ADD), -1);
  EXPECT_EQ(TLIBErrGet(), ERR_BUFFER_TOO_SMALL);
  EXPECT_EQ(ReadFile(kConf), before);
}

// Names and secrets that would add a line, a field or a list entry are
// refused before the daemon is stopped: nothing changes.
TEST_F(NetBackup, ValuesThatWouldSplitALineOrListAreRefused) {
  const std::string conf = std::string(kConfHead) + "auth users = root\n" + kSecretsLine;
  const std::string secrets = "root:old|c2VjcmV0\n";
  struct Refused {
    const char *oldname, *newname, *secret;
    int op;
  } cases[] = {
      {nullptr, "rsync\nroot", "s", NETBKP_OP_ADD},
      {nullptr, "rsync\r", "s", NETBKP_OP_ADD},
      {nullptr, "rs:ync", "s", NETBKP_OP_ADD},
      {nullptr, "rsync,admin", "s", NETBKP_OP_ADD},
      {nullptr, "", "s", NETBKP_OP_ADD},
      {nullptr, "rsync", "s\nroot:x", NETBKP_OP_ADD},
      {nullptr, "rsync", "s\r", NETBKP_OP_ADD},
      {"root", "admin:", "s", NETBKP_OP_SET},
      {"root\n", "admin", "s", NETBKP_OP_SET},
      {"ro,ot", nullptr, nullptr, NETBKP_OP_DEL},
      {nullptr, "rsync", nullptr, NETBKP_OP_ADD},
      {"root", "rsync", "s", 4},
      {nullptr, nullptr, nullptr, NETBKP_OP_DEL},
      {nullptr, "defaultfs", "s", NETBKP_OP_ADD},
      // Names the auth users line would read back trimmed or unquoted.
      {nullptr, "\t", "s", NETBKP_OP_ADD},
      {nullptr, " rsync", "s", NETBKP_OP_ADD},
      {"root", "rsync ", "s", NETBKP_OP_SET},
      {"\"root\"", nullptr, nullptr, NETBKP_OP_DEL},
  };
  for (const Refused &c : cases) {
    SCOPED_TRACE(std::string(c.newname ? c.newname : "(null)") + " / " + (c.secret ? c.secret : "(null)"));
    WriteFile(kConf, conf);
    WriteFile(kSecrets, secrets, 0640);
    TLIBErrSetCode(0);
    EXPECT_EQ(TAVONetBackupSetServerPasswd(c.oldname, c.newname, c.secret, c.op), -1);
    EXPECT_EQ(TLIBErrGet(), ERR_BAD_PARAMETER);
    EXPECT_EQ(ReadFile(kConf), conf);
    EXPECT_EQ(ReadFile(kSecrets), secrets);
  }
  EXPECT_EQ(RsyncdCalls(), Lines{});
  EXPECT_EQ(RsyncdState(), "running");

  // The lower-level operations check the same values.
  EXPECT_EQ(NetBackupSetRsyncdSecrets(nullptr, "rsync", "a\nb"), -1);
  EXPECT_EQ(NetBackupSetRsyncdSecrets(nullptr, "rs:ync", "ab"), -1);
  EXPECT_EQ(NetBackupSetAuthUser(nullptr, "a,b", NETBKP_OP_ADD), -1);
  EXPECT_EQ(NetBackupSetAuthUser(nullptr, "\t", NETBKP_OP_ADD), -1);
  EXPECT_EQ(NetBackupDelSecret("ro\not"), -1);
  EXPECT_EQ(ReadFile(kConf), conf);
  EXPECT_EQ(ReadFile(kSecrets), secrets);
}

// A missing secrets file is created holding one line, private from the
// start whatever the umask, and without writing through a link planted at
// its temporary name.
TEST_F(NetBackup, AMissingSecretsFileIsCreatedPrivate) {
  WriteFile("/volume1/victim", "keep\n");
  fs::create_symlink("/volume1/victim", "/etc/rsyncd.secrets.tmp");
  const mode_t old_umask = ::umask(0);
  const int rc = NetBackupSetRsyncdSecrets(nullptr, "root", "crypttext|c2VjcmV0");
  ::umask(old_umask);
  ASSERT_EQ(rc, 0);
  EXPECT_EQ(ReadFile(kSecrets), "root:crypttext|c2VjcmV0\n");
  ExpectPrivateSecrets();
  EXPECT_EQ(ReadFile("/volume1/victim"), "keep\n");
  EXPECT_FALSE(fs::is_symlink("/etc/rsyncd.secrets.tmp"));
}

// Create, add, rename with a new secret, re-add an account that still has
// a line, delete: each change leaves the file 0640 root:25, even one that
// was readable by everyone before.
TEST_F(NetBackup, SecretsFollowEveryChange) {
  struct Step {
    const char *oldname, *newname, *secret;
    const char *after;
  } steps[] = {
      {nullptr, "root", "c1|AAAA", "root:c1|AAAA\n"},
      {nullptr, "rsync", "c2|BBBB", "root:c1|AAAA\nrsync:c2|BBBB\n"},
      {"root", "admin", "c3|CCCC", "admin:c3|CCCC\nrsync:c2|BBBB\n"},
      {"rsync", "rsync", "c4|DDDD", "admin:c3|CCCC\nrsync:c4|DDDD\n"},
      {nullptr, "admin", "c5|EEEE", "admin:c5|EEEE\nrsync:c4|DDDD\n"},
      {"gone", "root", "c6|FFFF", "admin:c5|EEEE\nrsync:c4|DDDD\nroot:c6|FFFF\n"},
  };
  for (const Step &s : steps) {
    SCOPED_TRACE(s.newname);
    ASSERT_EQ(NetBackupSetRsyncdSecrets(s.oldname, s.newname, s.secret), 0);
    EXPECT_EQ(ReadFile(kSecrets), s.after);
    ExpectPrivateSecrets();
    ASSERT_EQ(::chmod(kSecrets, 0644), 0);
  }
  EXPECT_EQ(NetBackupDelSecret("rsync"), 0);
  EXPECT_EQ(ReadFile(kSecrets), "admin:c5|EEEE\nroot:c6|FFFF\n");
  ExpectPrivateSecrets();
  ASSERT_EQ(::chmod(kSecrets, 0644), 0);
  EXPECT_EQ(NetBackupDelSecret("nobody"), 0) << "a name without a line";
  EXPECT_EQ(ReadFile(kSecrets), "admin:c5|EEEE\nroot:c6|FFFF\n");
  ExpectPrivateSecrets();
  EXPECT_EQ(NetBackupDelSecret("oot"), 0) << "only a whole name matches";
  EXPECT_EQ(ReadFile(kSecrets), "admin:c5|EEEE\nroot:c6|FFFF\n");

  ASSERT_EQ(::unlink(kSecrets), 0);
  EXPECT_EQ(NetBackupDelSecret("root"), -1) << "no file to delete from";
  EXPECT_EQ(TLIBErrGet(), ERR_STAT_FAILED);
}

// A name's secret is on the line that begins with the whole name and ":",
// however long the name, never on a look-alike's line.
TEST_F(NetBackup, GetFindsTheWholeNameOnly) {
  WriteFile(kSecrets,
            "xroot:x1|XXXX\nroot:r1|RRRR\nrootx:r2|SSSS\n# admin:commented\n"
            "a-name-of-twenty-two:l1|LLLL\na-name-of-twenty-two-x:l2|MMMM\n"
            "a-name-of-fifteen-x:k2|KKKK\na-name-of-fifteen:k1|JJJJ\n",
            0640);
  const struct {
    const char *name, *secret;
  } cases[] = {
      {"root", "r1|RRRR"},
      {"xroot", "x1|XXXX"},
      {"rootx", "r2|SSSS"},
      {"oot", "failed"},
      {"admin", "failed"},
      {"a-name-of-twenty-two", "l1|LLLL"},
      {"a-name-of-twenty-two-x", "l2|MMMM"},
      {"a-name-of-fifteen", "k1|JJJJ"},
      {"a-name-of-fifteen-x", "k2|KKKK"},
      {"a-name-of-fift", "failed"},
  };
  for (const auto &c : cases) EXPECT_EQ(Get(c.name), c.secret) << c.name;

  char small[4] = "xyz";
  ASSERT_EQ(TAVONetBackupGetServerPasswd("root", small, sizeof small), 0);
  EXPECT_STREQ(small, "r1|") << "cut to the buffer, NUL-terminated";
  EXPECT_EQ(TAVONetBackupGetServerPasswd("root", small, 0), -1);
  EXPECT_EQ(TAVONetBackupGetServerPasswd("root", small, -1), -1);
  EXPECT_EQ(TAVONetBackupGetServerPasswd(nullptr, small, 4), -1);
  EXPECT_EQ(TAVONetBackupGetServerPasswd("root", nullptr, 4), -1);
  EXPECT_EQ(TAVONetBackupGetServerPasswd("ro:ot", small, 4), -1);
}

// A secrets file whose reads fail (EIO) gives no secret rather than the
// answer for an empty file, and is not rewritten.
TEST_F(NetBackup, AReadErrorIsNoMissingSecret) {
  fs::create_symlink("/proc/self/mem", kSecrets);
  EXPECT_EQ(Get("root"), "failed");
  EXPECT_EQ(TLIBErrGet(), ERR_IO_FAILED);
  EXPECT_EQ(NetBackupDelSecret("root"), -1);
  EXPECT_EQ(TLIBErrGet(), ERR_IO_FAILED);
  EXPECT_TRUE(fs::is_symlink(kSecrets));
}

// The whole change through the entry point: the daemon stopped, both files
// brought in step, the daemon started again.
TEST_F(NetBackup, AChangeStopsAndStartsTheDaemon) {
  WriteFile(kConf, std::string(kConfHead) + "auth users = root\n");
  ASSERT_EQ(TAVONetBackupSetServerPasswd(nullptr, "rsync", "crypt2|cnN5bmMA", NETBKP_OP_ADD), 0);
  EXPECT_EQ(ReadFile(kConf), std::string(kConfHead) + "auth users = root,rsync\n" + kSecretsLine);
  EXPECT_EQ(ReadFile(kSecrets), "rsync:crypt2|cnN5bmMA\n");
  ExpectPrivateSecrets();
  EXPECT_EQ(RsyncdCalls(), kStopStart);
  EXPECT_EQ(RsyncdState(), "running");

  ASSERT_EQ(TAVONetBackupSetServerPasswd("rsync", "rsync", "crypt3|bmV3AA==", NETBKP_OP_SET), 0);
  EXPECT_EQ(ReadFile(kSecrets), "rsync:crypt3|bmV3AA==\n");
  ASSERT_EQ(TAVONetBackupSetServerPasswd("rsync", nullptr, nullptr, NETBKP_OP_DEL), 0);
  EXPECT_EQ(ReadFile(kConf), std::string(kConfHead) + "auth users = root\n" + kSecretsLine)
      << "the secrets file line is not added twice";
  EXPECT_EQ(ReadFile(kSecrets), "");
  ExpectPrivateSecrets();
  EXPECT_EQ(RsyncdCalls(), (Lines{kStopStart[0], kStopStart[1], kStopStart[0], kStopStart[1], kStopStart[0],
                                  kStopStart[1]}));
  EXPECT_EQ(RsyncdState(), "running");
  for (const std::string &l : SyslogLines()) {
    for (const char *secret : {"cnN5bmMA", "bmV3AA==", "crypt2", "crypt3"})
      EXPECT_EQ(l.find(secret), std::string::npos) << l;
  }
}

// The script's exit status: a failed stop is logged and the change goes on;
// a failed start is logged and the change still succeeds, the daemon
// stopped; a step that fails after the stop returns at once, the daemon
// left stopped.
TEST_F(NetBackup, TheScriptsFailuresAndAFailedStepLeaveTheDaemonAsTheySay) {
  WriteFile(kConf, std::string(kConfHead) + "auth users = root\n");
  SetRsyncdStatus("stop", 1);
  ASSERT_EQ(TAVONetBackupSetServerPasswd(nullptr, "root", "c|AAAA", NETBKP_OP_ADD), 0);
  EXPECT_EQ(ReadFile(kSecrets), "root:c|AAAA\n");
  EXPECT_EQ(RsyncdCalls(), kStopStart);
  EXPECT_EQ(RsyncdState(), "running");

  SetRsyncdStatus("stop", 0);
  SetRsyncdStatus("start", 3);
  ASSERT_EQ(TAVONetBackupSetServerPasswd("root", "root", "c|BBBB", NETBKP_OP_SET), 0);
  EXPECT_EQ(ReadFile(kSecrets), "root:c|BBBB\n");
  EXPECT_EQ(RsyncdState(), "stopped");

  SetRsyncdStatus("start", 0);
  ASSERT_EQ(::unlink(kSecrets), 0);
  const std::string conf = ReadFile(kConf);
  EXPECT_EQ(TAVONetBackupSetServerPasswd("root", nullptr, nullptr, NETBKP_OP_DEL), -1);
  EXPECT_EQ(RsyncdCalls().back(), "S84rsyncd.sh [stop]");
  EXPECT_EQ(RsyncdCalls().size(), 5u);
  EXPECT_EQ(RsyncdState(), "stopped");

  const Lines log = SyslogLines();
  auto logged = [&log](const std::string &text) {
    for (const std::string &l : log)
      if (l.find(text) != std::string::npos) return true;
    return false;
  };
  EXPECT_TRUE(logged("netbkp_set_server_passwd TAVONetBackupSetServerPasswd("));
  EXPECT_TRUE(logged("): failed to stop S84rsyncd.sh."));
  EXPECT_TRUE(logged("(TAVONetBackupSetServerPasswd): failed to start S84rsyncd.sh."));
  EXPECT_TRUE(logged("netbkp_del_secret NetBackupDelSecret("));
}

// A configuration that cannot be read stops the change after the daemon's
// stop, with nothing written.
TEST_F(NetBackup, AMissingConfigurationFailsAfterTheStop) {
  EXPECT_EQ(TAVONetBackupSetServerPasswd(nullptr, "root", "c|AAAA", NETBKP_OP_ADD), -1);
  EXPECT_FALSE(FileExists(kConf));
  EXPECT_FALSE(FileExists(kSecrets));
  EXPECT_EQ(RsyncdCalls(), Lines{"S84rsyncd.sh [stop]"});
  EXPECT_EQ(RsyncdState(), "stopped");
}

}  // namespace

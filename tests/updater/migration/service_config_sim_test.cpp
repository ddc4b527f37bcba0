// The pre-flash service fix-ups on a simulated unit: the FTP passive port
// range narrowed to 1024 ports, "use chroot = no" in the rsync daemon's
// configuration, and old network-backup secrets converted to Base64 in a
// file that is private from its creation on. Every case calls the step in
// this process.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/files.h"
#include "support/unit.h"
#include "updater/operations.h"

namespace {

namespace fs = std::filesystem;
using tavo::testing::FileExists;
using tavo::testing::ReadFile;
using tavo::testing::SyslogLines;
using tavo::testing::WriteFile;

const char kSettings[] = "/etc/tavoinfo.conf";
const char kConf[] = "/etc/rsyncd.conf";
const char kSecrets[] = "/etc/rsyncd.secrets";

class ServiceConfig : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(std::getenv("TAVO_IN_UNIT"), nullptr) << "runs only in a simulated unit";
  }
};

mode_t ModeOf(const char *path) {
  struct stat st;
  EXPECT_EQ(::lstat(path, &st), 0) << path;
  return st.st_mode & 07777;
}

struct PortCase {
  const char *settings;  // the port lines of the settings file
  const char *after;     // the port lines afterwards
};

const PortCase kPortCases[] = {
    {"ftplowport=\"55000\"\nftphighport=\"57000\"\n", "ftplowport=\"55000\"\nftphighport=\"56023\"\n"},
    {"ftplowport=\"55000\"\nftphighport=\"56023\"\n", "ftplowport=\"55000\"\nftphighport=\"56023\"\n"},
    {"ftplowport=\"55000\"\nftphighport=\"56024\"\n", "ftplowport=\"55000\"\nftphighport=\"56023\"\n"},
    {"ftphighport=\"2000\"\n", "ftphighport=\"1023\"\n"},  // missing low port: 0
    {"ftphighport=\"1023\"\n", "ftphighport=\"1023\"\n"},
    {"ftplowport=\"none\"\nftphighport=\"5000\"\n", "ftplowport=\"none\"\nftphighport=\"1023\"\n"},
    {"ftplowport=\"60000\"\nftphighport=\"50000\"\n", "ftplowport=\"60000\"\nftphighport=\"50000\"\n"},
    {"", ""},
};

TEST_F(ServiceConfig, ThePassivePortRangeHoldsAtMost1024Ports) {
  const std::string head = "eth0_mtu=\"1500\"\n";
  for (const PortCase &c : kPortCases) {
    SCOPED_TRACE(c.settings);
    WriteFile(kSettings, head + c.settings);
    EXPECT_EQ(UpdateFTPPassivePortRange(), 0);
    EXPECT_EQ(ReadFile(kSettings), head + c.after);
  }
}

// Settings that cannot be read stop the step (and so the update).
TEST_F(ServiceConfig, UnreadableSettingsFailThePortStep) {
  ASSERT_EQ(::unlink(kSettings), 0);
  EXPECT_EQ(UpdateFTPPassivePortRange(), -1);
  fs::create_directory(kSettings);
  EXPECT_EQ(UpdateFTPPassivePortRange(), -1);
  EXPECT_TRUE(tavo::testing::SyslogHas(
      "(UpdateFTPPassivePortRange) TLIBFileGetKeyValue(SZF_TAVO_INFO, SZK_FTP_LOW_PORT) fail"));
}

TEST_F(ServiceConfig, TheRsyncConfigurationGetsNoChrootAfterItsLockFile) {
  const std::string head = "uid = root\nlock file = /var/run/rsyncd.lock\n";
  const std::string tail = "[NetBackup]\npath = /volume1/NetBackup\n";
  const struct {
    std::string before, after;
  } cases[] = {
      {head + tail, head + "use chroot = no\n" + tail},
      {head + "use chroot = no\n" + tail, head + "use chroot = no\n" + tail},
      {"use chroot = no\n" + head + tail, "use chroot = no\n" + head + tail},
      {"uid = root\n" + tail, "uid = root\n" + tail},  // no lock file line: nothing inserted
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.before);
    WriteFile(kConf, c.before, 0600);
    EXPECT_EQ(UpdateRsyncdConf(), 0);
    EXPECT_EQ(ReadFile(kConf), c.after);
    EXPECT_EQ(ModeOf(kConf), 0644u);
  }
  ASSERT_EQ(::unlink(kConf), 0);
  EXPECT_EQ(UpdateRsyncdConf(), -1);
  EXPECT_FALSE(FileExists(kConf));
}

struct SecretCase {
  const char *line;   // a line of the old file
  const char *after;  // the converted line (null: dropped)
};

const SecretCase kSecretCases[] = {
    {"root:AbCdEfGhIjKlM|YWJjZAA=", "root:AbCdEfGhIjKlM|YWJjZAA="},  // already Base64
    {"rsync:AbCdEfGhIjKlM|abcdef", "rsync:AbCdEfGhIjKlM|YWJjZGVm"},  // six letters
    {"admin:AbCdEfGhIjKlM|abcde", "admin:AbCdEfGhIjKlM|YWJjZGUA"},   // five: with the zero byte
    {"user4:AbCdEfGhIjKlM|ab", "user4:AbCdEfGhIjKlM|YWIA"},
    {"user5:AbCdEfGhIjKlM|", "user5:AbCdEfGhIjKlM|"},                    // empty: valid, kept
    {"user6:AbCdEfGhIjKlM", nullptr},                                    // no "|": dropped
    {"  user7:AbCdEfGhIjKlM|p a|ss  ", "user7:AbCdEfGhIjKlM|cCBhfHNz"},  // trimmed, split at the first "|"
    {"", nullptr},
};

TEST_F(ServiceConfig, OldSecretsAreConvertedToBase64) {
  std::string before, after;
  for (const SecretCase &c : kSecretCases) {
    before += std::string(c.line) + "\n";
    if (c.after) after += std::string(c.after) + "\n";
  }
  WriteFile(kSecrets, before, 0644);
  ASSERT_EQ(CheckAndUpdateRsyncdSecrets(), 0);
  EXPECT_EQ(ReadFile(kSecrets), after);
  struct stat st;
  ASSERT_EQ(::lstat(kSecrets, &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(st.st_uid, 0u);
  EXPECT_EQ(st.st_gid, 25u);
  EXPECT_FALSE(FileExists("/etc/rsyncd.secrets.tmp"));

  // Converting again changes nothing: every secret is Base64 now.
  ASSERT_EQ(CheckAndUpdateRsyncdSecrets(), 0);
  EXPECT_EQ(ReadFile(kSecrets), after);

  // Neither a secret nor its decoded or encoded form is logged.
  for (const std::string &l : SyslogLines()) {
    for (const char *secret :
         {"abcdef", "abcde", "YWJjZGVm", "YWJjZGUA", "YWJjZAA=", "p a|ss", "AbCdEfGhIjKlM"})
      EXPECT_EQ(l.find(secret), std::string::npos) << l;
  }
}

// The temporary file is made anew, private from the start: a link planted
// under its name is removed, never written through, and a umask of 0 does
// not make it readable by others.
TEST_F(ServiceConfig, TheConvertedSecretsNeverPassThroughALinkOrAnOpenMode) {
  WriteFile("/volume1/victim", "keep\n");
  fs::create_symlink("/volume1/victim", "/etc/rsyncd.secrets.tmp");
  WriteFile(kSecrets, "root:c|abcdef\n", 0600);
  const mode_t old_umask = ::umask(0);
  const int rc = CheckAndUpdateRsyncdSecrets();
  ::umask(old_umask);
  ASSERT_EQ(rc, 0);
  EXPECT_EQ(ReadFile(kSecrets), "root:c|YWJjZGVm\n");
  EXPECT_EQ(ModeOf(kSecrets), 0640u);
  EXPECT_EQ(ReadFile("/volume1/victim"), "keep\n");
}

// A read that fails part-way (here a file whose reads fail with EIO) is
// not the end of the secrets: nothing is replaced and no temporary file is
// left.
TEST_F(ServiceConfig, AReadErrorIsNotTheEndOfTheSecrets) {
  fs::create_symlink("/proc/self/mem", kSecrets);
  EXPECT_EQ(CheckAndUpdateRsyncdSecrets(), -1);
  EXPECT_TRUE(fs::is_symlink(kSecrets));
  EXPECT_FALSE(FileExists("/etc/rsyncd.secrets.tmp"));
  EXPECT_TRUE(tavo::testing::SyslogHas("(CheckAndUpdateRsyncdSecrets) reading /etc/rsyncd.secrets failed"));
}

// Without a secrets file there is nothing to convert: the step fails and
// creates nothing.
TEST_F(ServiceConfig, AMissingSecretsFileFailsTheConversion) {
  EXPECT_EQ(CheckAndUpdateRsyncdSecrets(), -1);
  EXPECT_FALSE(FileExists(kSecrets));
  EXPECT_FALSE(FileExists("/etc/rsyncd.secrets.tmp"));
  EXPECT_TRUE(tavo::testing::SyslogHas("updater (CheckAndUpdateRsyncdSecrets):"));
}

}  // namespace

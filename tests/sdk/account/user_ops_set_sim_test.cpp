// Creating, updating and renaming users through the public operations, and
// what follows from them: renames carried into the group member lists and
// the share lists of smb.conf, the scheduler's notice, and the special
// accounts (the web server's password file for "admin", the AFP guest
// module for "guest", the network-backup accounts "root", "admin" and
// "rsync").
#include <gtest/gtest.h>

#include <crypt.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "account/user_files_support.h"
#include "account/user_ops_support.h"
#include "hash/hash_test_support.h"
#include "support/files.h"
#include "support/rsyncd_support.h"
#include "support/unit.h"
#include "tavosdk/account.h"
#include "tavosdk/group.h"
#include "tavosdk/share.h"

namespace {

using tavo::testing::ErrText;
using tavo::testing::Fields;
using tavo::testing::FileExists;
using tavo::testing::GroupMembers;
using tavo::testing::LinesByName;
using tavo::testing::ReadFile;
using tavo::testing::SetUserOp;
using tavo::testing::ShareValue;
using tavo::testing::UnitAccounts;
using tavo::testing::UserFields;
using tavo::testing::WriteFile;

constexpr const char *kDefaults = "/etc.defaults/tavoinfo.conf";
constexpr const char *kPidFile = "/var/run/scheduler.pid";
constexpr const char *kHtpasswd = "/usr/tavo/etc/.htpasswd";
constexpr const char *kAfpdConf = "/usr/tavo/etc/afpd.conf";
constexpr const char *kSecrets = "/etc/rsyncd.secrets";
constexpr const char *kRsyncdConf = "/etc/rsyncd.conf";
constexpr const char *kJournal = "/etc/user_rename.pending";

UserFields User(const std::string &name, const std::string &password, int32_t uid = -1) {
  return {name, password, uid, 100, "", "", "", 0, ""};
}

UnitAccounts AliceAndBob() {
  UnitAccounts a;
  a.users = {User("alice", "alice-pw", 1030), User("bob", "bob-pw", 1031)};
  return a;
}

// Every file a user operation may write, by name.
std::map<std::string, std::string> AccountFiles() {
  std::map<std::string, std::string> out;
  for (const char *path : {tavo::testing::kPasswdFile, tavo::testing::kShadowFile, tavo::testing::kMailFile,
                           tavo::testing::kSmbPasswdFile, tavo::testing::kGroupFile,
                           tavo::testing::kGroupDescFile, tavo::testing::kSmbConfFile}) {
    std::string text;
    out[path] = tavo::testing::TryReadFile(path, &text) ? text : "(missing)";
  }
  return out;
}

TEST(UserOpsSet, CreatesWithTheLowestFreeUidAndGid100) {
  ASSERT_EQ(tavo::testing::WriteUnitAccounts(AliceAndBob()), "");
  ASSERT_EQ(SetUserOp(User("carol", "carol-pw")), "");
  const std::vector<std::string> f = Fields(LinesByName(tavo::testing::kPasswdFile).at("carol"));
  EXPECT_EQ(f[2], "1024");
  EXPECT_EQ(f[3], "100");
  // The name exists now: a second creation fails and changes nothing.
  const auto before = AccountFiles();
  EXPECT_NE(SetUserOp(User("CAROL", "x")), "");
  EXPECT_EQ(TLIBErrGet(), ERR_USER_EXISTS);
  EXPECT_EQ(AccountFiles(), before);
}

TEST(UserOpsSet, ASetWritesTheTimeOfTheChangeIntoTheSambaRecord) {
  ASSERT_EQ(tavo::testing::WriteUnitAccounts(AliceAndBob()), "");
  const long before = static_cast<long>(std::time(nullptr));
  UserFields alice = User("alice", "new-pw");
  alice.gecos = "changed";
  ASSERT_EQ(SetUserOp(alice, "alice"), "");
  const std::vector<std::string> smb = Fields(LinesByName(tavo::testing::kSmbPasswdFile).at("alice"));
  const long lct = std::strtol(smb[5].c_str() + 4, nullptr, 16);
  EXPECT_GE(lct, before);
  EXPECT_LE(lct, static_cast<long>(std::time(nullptr)));
  EXPECT_EQ(smb[1], "1030");  // uid -1 keeps the user's uid
  EXPECT_EQ(smb[3], tavo::testing::NtHex("new-pw"));
  const std::vector<std::string> shadow = Fields(LinesByName(tavo::testing::kShadowFile).at("alice"));
  EXPECT_STREQ(crypt("new-pw", shadow[1].c_str()), shadow[1].c_str());
  // Not a rename: the lists are as they were.
  EXPECT_EQ(GroupMembers("staff"), "alice,bob");
  EXPECT_EQ(ShareValue("docs", "write list"), "alice,@staff");
}

struct RenameCase {
  const char *from, *to;
};

TEST(UserOpsSet, ARenameReachesEveryGroupAndShareListButNotGroupEntries) {
  for (const RenameCase c : {RenameCase{"alice", "carol"}, RenameCase{"alice", "Alice"}}) {
    SCOPED_TRACE(std::string(c.from) + " -> " + c.to);
    UnitAccounts a = AliceAndBob();
    a.users.push_back(User("staffer", "s", 1032));
    a.docs_read = "bob,staffer";
    ASSERT_EQ(tavo::testing::WriteUnitAccounts(a), "");
    ASSERT_EQ(SetUserOp(User(c.to, "alice-pw"), c.from), "");
    const std::string to = c.to;
    EXPECT_EQ(LinesByName(tavo::testing::kPasswdFile).count(c.from), 0u);
    EXPECT_EQ(Fields(LinesByName(tavo::testing::kPasswdFile).at(to))[2], "1030");
    EXPECT_EQ(GroupMembers("staff"), to + ",bob");
    EXPECT_EQ(GroupMembers("team"), "bob");
    EXPECT_EQ(ShareValue("docs", "write list"), to + ",@staff");
    EXPECT_EQ(ShareValue("docs", "read list"), "bob,staffer");
    EXPECT_EQ(ShareValue("media", "invalid users"), to);
    EXPECT_EQ(ShareValue("media", "read list"), to + ",@team");
    EXPECT_FALSE(FileExists(kJournal));
  }
}

TEST(UserOpsSet, EveryEntryFailingWritesNothingButStillTellsTheScheduler) {
  ASSERT_EQ(tavo::testing::WriteUnitAccounts(AliceAndBob()), "");
  WriteFile(kDefaults, ReadFile(kDefaults) + "support_download=\"YES\"\n");
  // The scheduler stand-in: records each SIGUSR1 in a file.
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t scheduler = fork();
  ASSERT_GE(scheduler, 0);
  if (scheduler == 0) {
    signal(SIGUSR1, [](int) {
      const char line[] = "usr1\n";
      FILE *f = std::fopen("/etc/scheduler.signals", "a");
      if (f != nullptr) {
        (void)std::fwrite(line, 1, sizeof line - 1, f);
        std::fclose(f);
      }
    });
    (void)!write(ready[1], "r", 1);
    for (;;) pause();
  }
  char c;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  WriteFile(kPidFile, std::to_string(scheduler) + "\n");
  const auto before = AccountFiles();

  tavo::testing::UserRecord exists(User("bob", "x"));
  tavo::testing::UserRecord missing(User("dave", "x"));
  tavo::testing::UserRecord bad_name(User("bad:name", "x"));
  const char *old_names[] = {nullptr, "nobody-here", nullptr, "alice"};
  TAVOUSER *users[] = {exists.user, missing.user, bad_name.user, nullptr};
  EXPECT_EQ(TAVOUserSetList(old_names, users, 4), -1);
  EXPECT_EQ(AccountFiles(), before);

  std::string signals;
  // The stand-in creates the file before it writes its line: wait for the line.
  for (int i = 0;
       i < 250 && (!tavo::testing::TryReadFile("/etc/scheduler.signals", &signals) || signals.empty()); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(signals, "usr1\n");
  kill(scheduler, SIGKILL);
  waitpid(scheduler, nullptr, 0);
}

// The pid file must hold one positive process number: anything else would
// reach a process group or every process, and is only logged.
TEST(UserOpsSet, TheSchedulerIsSignalledOnlyThroughOnePositiveProcessNumber) {
  ASSERT_EQ(tavo::testing::WriteUnitAccounts(AliceAndBob()), "");
  WriteFile(kDefaults, ReadFile(kDefaults) + "support_download=\"yes\"\n");
  static volatile sig_atomic_t own = 0;
  signal(SIGUSR1, [](int) { own = own + 1; });
  const auto logged = [] {
    int n = 0;
    for (const std::string &line : tavo::testing::SyslogLines())
      n += line.find("does not hold one process number") != std::string::npos;
    return n;
  };
  int round = 0;
  for (const char *text : {"-1\n", "0\n", "", "garbage\n", "12 34\n", "1x\n", "99999999999\n"}) {
    SCOPED_TRACE(text);
    WriteFile(kPidFile, text);
    own = 0;
    const int logged_before = logged();
    ASSERT_EQ(SetUserOp(User("bob", "pw" + std::to_string(++round)), "bob"), "");
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(own, 0);
    EXPECT_EQ(logged(), logged_before + 1);
  }
  // A well-formed file (own pid) is signalled.
  WriteFile(kPidFile, std::to_string(getpid()) + "\n");
  ASSERT_EQ(SetUserOp(User("bob", "again"), "bob"), "");
  for (int i = 0; i < 100 && own == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(own, 1);
  signal(SIGUSR1, SIG_DFL);
}

TEST(UserOpsSet, AdminGetsItsCryptStringIntoTheWebPasswordFile) {
  UnitAccounts a = AliceAndBob();
  ASSERT_EQ(tavo::testing::WriteUnitAccounts(a), "");
  tavo::testing::InstallRsyncdScript();
  WriteFile(kHtpasswd, "guestadmin:$1$aaaaaaaa$bbbbbbbbbbbbbbbbbbbbbb\nadmin:plain-old\n", 0666);
  ASSERT_EQ(SetUserOp(User("admin", "web-secret")), "") << ErrText();
  const std::string shadow_crypt = Fields(LinesByName(tavo::testing::kShadowFile).at("admin"))[1];
  EXPECT_EQ(ReadFile(kHtpasswd),
            "guestadmin:$1$aaaaaaaa$bbbbbbbbbbbbbbbbbbbbbb\nadmin:" + shadow_crypt + "\n");
  EXPECT_STREQ(crypt("web-secret", shadow_crypt.c_str()), shadow_crypt.c_str());
  EXPECT_EQ(ReadFile(kHtpasswd).find("web-secret"), std::string::npos);
  struct stat st;
  ASSERT_EQ(lstat(kHtpasswd, &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0644u);  // only root writes it
  EXPECT_EQ(st.st_uid, 0u);

  // The same crypt string given back keeps the line; a new file is made
  // with the line alone.
  ASSERT_EQ(unlink(kHtpasswd), 0);
  ASSERT_EQ(SetUserOp(User("admin", shadow_crypt), "admin"), "");
  EXPECT_EQ(ReadFile(kHtpasswd), "admin:" + shadow_crypt + "\n");
  // A link planted at the name is replaced, never written through.
  ASSERT_EQ(unlink(kHtpasswd), 0);
  WriteFile("/etc/victim", "untouched\n", 0600);
  ASSERT_EQ(symlink("/etc/victim", kHtpasswd), 0);
  ASSERT_EQ(SetUserOp(User("admin", "other"), "admin"), "");
  EXPECT_EQ(ReadFile("/etc/victim"), "untouched\n");
}

TEST(UserOpsSet, GuestSwitchesTheAfpGuestModuleBothWays) {
  UnitAccounts a = AliceAndBob();
  a.users.push_back(User("guest", "", 1025));
  ASSERT_EQ(tavo::testing::WriteUnitAccounts(a), "");
  const std::string head = "# afpd\n- -transall -uamlist ";
  const std::string tail = ",uams_clrtxt.so,uams_dhx.so -nosavepassword\n";
  WriteFile(kAfpdConf, head + "uams_guest.so" + tail, 0640);
  ASSERT_EQ(SetUserOp(User("guest", "now-a-password", 1025), "guest"), "");
  EXPECT_EQ(ReadFile(kAfpdConf), head + "uams_noguest.so" + tail);
  ASSERT_EQ(SetUserOp(User("guest", "", 1025), "guest"), "");
  EXPECT_EQ(ReadFile(kAfpdConf), head + "uams_guest.so" + tail);
  struct stat st;
  ASSERT_EQ(lstat(kAfpdConf, &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  // Without the configuration the set still succeeds and says why.
  ASSERT_EQ(unlink(kAfpdConf), 0);
  ASSERT_EQ(SetUserOp(User("guest", "pw", 1025), "guest"), "");
  EXPECT_TRUE(tavo::testing::SyslogHas("SDKISetGuestAfpd failed"));
}

TEST(UserOpsSet, BackupNamesKeepTheRsyncSecretsAndTheMailGroup) {
  ASSERT_EQ(tavo::testing::WriteUnitAccounts(AliceAndBob()), "");
  tavo::testing::InstallRsyncdScript();
  WriteFile(tavo::testing::kGroupFile, ReadFile(tavo::testing::kGroupFile) + "smmsp:x:25:smmsp\n");
  WriteFile(kRsyncdConf, "uid = root\n[NetBackup]\npath = /volume1/NetBackup\nauth users = root\n");

  // A new backup account: its secret, the auth users list, the mail group.
  ASSERT_EQ(SetUserOp(User("rsync", "sync-pw", 1040)), "");
  const std::map<std::string, std::string> secrets = LinesByName(kSecrets);
  ASSERT_EQ(secrets.count("rsync"), 1u);
  const std::string secret = secrets.at("rsync").substr(6);
  EXPECT_EQ(secret.find("sync-pw"), std::string::npos);
  EXPECT_NE(secret.find('|'), std::string::npos);
  struct stat st;
  ASSERT_EQ(lstat(kSecrets, &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_NE(ReadFile(kRsyncdConf).find("auth users = root,rsync"), std::string::npos);
  EXPECT_NE(GroupMembers("smmsp").find("rsync"), std::string::npos);

  // Its password unchanged (the crypt string given back): the secret stays.
  const std::string crypt_text = Fields(LinesByName(tavo::testing::kShadowFile).at("rsync"))[1];
  ASSERT_EQ(SetUserOp(User("rsync", crypt_text, 1040), "rsync"), "");
  EXPECT_EQ(LinesByName(kSecrets).at("rsync").substr(6), secret);

  // Renamed to an ordinary name: the account is gone from the daemon.
  ASSERT_EQ(SetUserOp(User("backup1", crypt_text, 1040), "rsync"), "");
  EXPECT_EQ(LinesByName(kSecrets).count("rsync"), 0u);
  EXPECT_NE(ReadFile(kRsyncdConf).find("auth users = root\n"), std::string::npos);
  EXPECT_EQ(GroupMembers("smmsp").find("rsync"), std::string::npos);
  ASSERT_EQ(lstat(kSecrets, &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

// A rename that reached the user files but not the lists (a writer killed
// between the two, or lists that could not be written) is carried by the
// next set of any user: the journal names it until both lists show it.
TEST(UserOpsSet, TheNextSetCarriesARenameThatDidNotReachTheLists) {
  UnitAccounts a = AliceAndBob();
  ASSERT_EQ(tavo::testing::WriteUnitAccounts(a), "");
  // The group and share caches as the unit had them, then alice became
  // carol in the user files only (as a killed set leaves it); the journal
  // also names a rename whose user change never happened.
  TAVOGROUPDB *groups = TAVOGroupDBOpen();
  ASSERT_NE(groups, nullptr) << ErrText();
  TAVOGroupDBClose(groups);
  TAVOSHAREDB *shares = nullptr;
  ASSERT_GE(TAVOShareDBOpen(&shares), 0) << ErrText();
  TAVOShareDBClose(shares);
  ASSERT_EQ(tavo::testing::SetUsers({User("carol", "alice-pw", 1030)}, {"alice"}), "");
  WriteFile(kJournal, "ALICE:carol\nBOB:robert\n", 0600);
  ASSERT_EQ(GroupMembers("staff"), "alice,bob");

  ASSERT_EQ(SetUserOp(User("bob", "new-bob-pw", 1031), "bob"), "");
  EXPECT_EQ(GroupMembers("staff"), "carol,bob");
  EXPECT_EQ(ShareValue("docs", "write list"), "carol,@staff");
  EXPECT_EQ(ShareValue("media", "invalid users"), "carol");
  EXPECT_EQ(ShareValue("media", "write list"), "bob");
  EXPECT_FALSE(FileExists(kJournal));
}

TEST(UserOpsSet, BadArgumentsAreRefused) {
  EXPECT_EQ(TAVOUserSet("alice", nullptr), -1);
  EXPECT_EQ(TLIBErrGet(), ERR_BAD_PARAMETER);
  TAVOUSER *users[1] = {nullptr};
  const char *names[1] = {nullptr};
  EXPECT_EQ(TAVOUserSetList(nullptr, users, 1), -1);
  EXPECT_EQ(TAVOUserSetList(names, nullptr, 1), -1);
  EXPECT_EQ(TAVOUserSetList(names, users, -1), -1);
  EXPECT_EQ(TLIBErrGet(), ERR_BAD_PARAMETER);
  EXPECT_EQ(TAVOUserSetList(names, users, 0), 0);
}

}  // namespace

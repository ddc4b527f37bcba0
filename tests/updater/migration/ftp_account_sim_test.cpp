// The reserved FTP accounts on a simulated unit: a unit without them gets
// the group "ftp" and the users "ftp" and "anonymous" at the top of its
// files; an ordinary user or group holding a reserved name keeps it and
// gains a copy under the next free numbered name with the same password
// (stored crypt string and Samba hashes) or the same members; system
// accounts are left alone. Then whole updates of an old build through the
// updater program, where this step is needed: it succeeds, or its failure
// fails the run and the flash is rolled back.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "account/user_files_support.h"
#include "support/files.h"
#include "support/flashsim_support.h"
#include "support/migration_state.h"
#include "support/run_updater.h"
#include "support/unit.h"
#include "tavosdk/account.h"
#include "tavosdk/group.h"
#include "updater/migration.h"
#include "updater/operations.h"
#include "updater/state.h"
#include "updater/status.h"

namespace {

using tavo::testing::ErrText;
using tavo::testing::FileExists;
using tavo::testing::ReadFile;
using tavo::testing::SetUsers;
using tavo::testing::SplitLines;
using tavo::testing::UserFields;
using tavo::testing::WriteFile;
using Lines = std::vector<std::string>;

const char kGroup[] = "/etc/group";
const char kPasswd[] = "/etc/passwd";
const char kShadow[] = "/etc/shadow";
const char kGroupText[] = "root:x:0:\nsmmsp:x:25:root,nobody\nusers:x:100:\n";

// The unit's account files with root and nobody, the groups root, smmsp
// and users, and a code page for the Samba hashes.
void WriteAccounts() {
  tavo::testing::WriteAccountFiles();
  WriteFile(kGroup, kGroupText);
  WriteFile("/etc/group_desc", "");
}

struct User {
  std::string passwd;  // stored crypt string
  std::string lm, nt;  // Samba hashes
  int uid = -1, gid = -1;
  std::string gecos;
};

// The user name as the library reads it, or a failure.
::testing::AssertionResult GetUser(const std::string &name, User *out) {
  TAVOUSER *user = nullptr;
  if (TAVOUserGet(name.c_str(), &user) != 0)
    return ::testing::AssertionFailure() << "TAVOUserGet " << name << " " << ErrText();
  out->passwd = user->szPasswd;
  out->uid = user->uid;
  out->gid = user->gid;
  out->gecos = user->szGecos;
  std::free(user);
  char lm[33] = {}, nt[33] = {};
  if (TAVOUserGetSmbPasswd(name.c_str(), lm, sizeof lm, nt, sizeof nt) != 0)
    return ::testing::AssertionFailure() << "TAVOUserGetSmbPasswd " << name << " " << ErrText();
  out->lm = lm;
  out->nt = nt;
  return ::testing::AssertionSuccess();
}

bool UserKnown(const std::string &name) {
  TAVOUSER *user = nullptr;
  const bool known = TAVOUserGet(name.c_str(), &user) == 0;
  std::free(user);
  return known;
}

// The members of group name, or {"<missing>"}.
Lines GroupMembers(const std::string &name, int *gid = nullptr) {
  TAVOGROUP *group = nullptr;
  if (TAVOGroupGet(name.c_str(), &group) != 0) return {"<missing>"};
  Lines members;
  for (char **m = group->ppszMembers; *m != nullptr; ++m) members.emplace_back(*m);
  if (gid != nullptr) *gid = group->gid;
  std::free(group);
  return members;
}

Lines FileLines(const char *path) { return SplitLines(ReadFile(path)); }

mode_t Mode(const char *path) {
  struct stat st {};
  return stat(path, &st) == 0 ? st.st_mode & 07777 : 0;
}

class FtpAccount : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(std::getenv("TAVO_IN_UNIT"), nullptr) << "runs only in a simulated unit";
    WriteAccounts();
  }
};

TEST_F(FtpAccount, AUnitWithNoneOfTheNamesGetsFiveLinesAtTheTopOfTheirFiles) {
  const Lines passwd = FileLines(kPasswd), shadow = FileLines(kShadow), group = FileLines(kGroup);

  ASSERT_EQ(UPDTAddFtpAccount(), 0) << ReadFile("/var/log/messages");

  Lines want_passwd = {"ftp:x:21:21:Anonymous FTP User:/nonexist:/sbin/nologin",
                       "anonymous:x:21:21:Anonymous FTP User:/nonexist:/sbin/nologin"};
  want_passwd.insert(want_passwd.end(), passwd.begin(), passwd.end());
  Lines want_shadow = {"ftp:*:10933:0:99999:7:::", "anonymous:*:10933:0:99999:7:::"};
  want_shadow.insert(want_shadow.end(), shadow.begin(), shadow.end());
  Lines want_group = {"ftp:x:21:nobody,ftp,nobody"};
  want_group.insert(want_group.end(), group.begin(), group.end());
  EXPECT_EQ(FileLines(kPasswd), want_passwd);
  EXPECT_EQ(FileLines(kShadow), want_shadow);
  EXPECT_EQ(FileLines(kGroup), want_group);
  EXPECT_EQ(Mode(kShadow), 0600u) << "the shadow file stays private";

  // A second run finds them all and changes nothing.
  ASSERT_EQ(UPDTAddFtpAccount(), 0);
  EXPECT_EQ(FileLines(kPasswd), want_passwd);
  EXPECT_EQ(FileLines(kShadow), want_shadow);
  EXPECT_EQ(FileLines(kGroup), want_group);
}

TEST_F(FtpAccount, SystemAccountsAreLeftAlone) {
  WriteFile(kPasswd, "ftp:x:21:21:FTP:/srv/ftp:/bin/false\n" + ReadFile(kPasswd) +
                         "anonymous:x:21:21:Anon:/nonexist:/sbin/nologin\n");
  WriteFile(kShadow, ReadFile(kShadow) + "ftp:*:10933:0:99999:7:::\nanonymous:*:10933:0:99999:7:::\n", 0600);
  WriteFile(kGroup, std::string(kGroupText) + "ftp:x:21:\n");
  const std::string passwd = ReadFile(kPasswd), shadow = ReadFile(kShadow), group = ReadFile(kGroup);

  ASSERT_EQ(UPDTAddFtpAccount(), 0) << ReadFile("/var/log/messages");

  EXPECT_EQ(ReadFile(kPasswd), passwd);
  EXPECT_EQ(ReadFile(kShadow), shadow);
  EXPECT_EQ(ReadFile(kGroup), group);
  EXPECT_FALSE(UserKnown("ftp1"));
  EXPECT_FALSE(UserKnown("anonymous1"));
}

// An ordinary user ftp gains a copy with the same password under the first
// name that is free in any letter case; the old account stays, and as a
// user "ftp" still exists no system ftp line is added.
struct CopyCase {
  const char *name;
  std::vector<UserFields> others;  // users besides ftp
  const char *copy;
};

void PrintTo(const CopyCase &c, std::ostream *os) { *os << c.name; }

class FtpAccountCopy : public FtpAccount, public ::testing::WithParamInterface<CopyCase> {};

TEST_P(FtpAccountCopy, OrdinaryFtpUserGainsACopyWithItsPassword) {
  const CopyCase &c = GetParam();
  std::vector<UserFields> users = {{"ftp", "s3cret-Pass", 1100, 100, "Old ftp", "", "", 0, ""}};
  users.insert(users.end(), c.others.begin(), c.others.end());
  ASSERT_EQ(SetUsers(users), "");
  User before;
  ASSERT_TRUE(GetUser("ftp", &before));

  ASSERT_EQ(UPDTAddFtpAccount(), 0) << ReadFile("/var/log/messages");

  User old, copy;
  ASSERT_TRUE(GetUser("ftp", &old));
  ASSERT_TRUE(GetUser(c.copy, &copy));
  EXPECT_EQ(old.uid, 1100);
  EXPECT_EQ(old.passwd, before.passwd);
  EXPECT_EQ(copy.passwd, before.passwd) << "the copy has the old crypt string";
  EXPECT_EQ(copy.lm, before.lm);
  EXPECT_EQ(copy.nt, before.nt);
  EXPECT_EQ(copy.lm.size(), 32u);
  EXPECT_EQ(copy.gid, 100);
  EXPECT_EQ(copy.gecos, "Old ftp");
  EXPECT_GE(copy.uid, 1024);
  EXPECT_NE(copy.uid, 1100);
  // The shadow line of the copy carries the same crypt string.
  bool found = false;
  for (const std::string &line : FileLines(kShadow))
    if (line.rfind(std::string(c.copy) + ":" + before.passwd + ":", 0) == 0) found = true;
  EXPECT_TRUE(found) << ReadFile(kShadow);

  for (const std::string &line : FileLines(kPasswd)) EXPECT_NE(line.rfind("ftp:x:21:", 0), 0u) << line;
  EXPECT_EQ(FileLines(kPasswd).front(), "anonymous:x:21:21:Anonymous FTP User:/nonexist:/sbin/nologin");
  EXPECT_EQ(FileLines(kGroup).front(), "ftp:x:21:nobody,ftp,nobody");
  EXPECT_FALSE(tavo::testing::SyslogHas("s3cret-Pass"));
}

INSTANTIATE_TEST_SUITE_P(
    Names, FtpAccountCopy,
    ::testing::Values(CopyCase{"FirstNumber", {}, "ftp1"},
                      CopyCase{"NextFreeNumber", {{"ftp1", "x", 1101, 100, "", "", "", 0, ""}}, "ftp2"},
                      CopyCase{"TakenInAnotherCase", {{"FTP1", "x", 1101, 100, "", "", "", 0, ""}}, "ftp2"}),
    [](const ::testing::TestParamInfo<CopyCase> &p) { return std::string(p.param.name); });

TEST_F(FtpAccount, OrdinaryFtpGroupIsCopiedWithItsMembers) {
  ASSERT_EQ(
      SetUsers({{"alice", "pw", 1101, 100, "", "", "", 0, ""}, {"bob", "pw", 1102, 100, "", "", "", 0, ""}}),
      "");
  WriteFile(kGroup, std::string(kGroupText) + "ftp:x:70000:alice,bob\n");

  ASSERT_EQ(UPDTAddFtpAccount(), 0) << ReadFile("/var/log/messages");

  int gid = 0;
  EXPECT_EQ(GroupMembers("ftp1", &gid), (Lines{"alice", "bob"}));
  EXPECT_EQ(gid, 70000);
  EXPECT_EQ(GroupMembers("ftp"), (Lines{"alice", "bob"}));
  // A group "ftp" still exists: no system group line.
  for (const std::string &line : FileLines(kGroup)) EXPECT_NE(line.rfind("ftp:x:21:", 0), 0u) << line;
}

TEST_F(FtpAccount, ACopyThatCannotBeMadeFailsTheStep) {
  std::vector<UserFields> users = {{"ftp", "pw", 1100, 100, "", "", "", 0, ""}};
  for (int n = 1; n <= 127; ++n)
    users.push_back({"ftp" + std::to_string(n), "pw", 1100 + n, 100, "", "", "", 0, ""});
  ASSERT_EQ(SetUsers(users), "");
  const std::string passwd = ReadFile(kPasswd);

  EXPECT_EQ(UPDTAddFtpAccount(), -1);
  EXPECT_EQ(ReadFile(kPasswd), passwd);
}

// --- Whole updates of an old build --------------------------------------------

const char kPackage[] = "/volume1/upd@te";

// A junior unit of build 2.0.3.229, which needs the ftp accounts (and the
// writeable configuration saved, the FTP port range narrowed, the smmsp
// group fixed), with its flash served and a package holding a new zImage.
class OldBuildUpdate : public FtpAccount {
 protected:
  void SetUp() override {
    FtpAccount::SetUp();
    WriteFile("/proc/sys/kernel/tavo_hw_version", "CB-K53G-j\n");
    WriteFile("/etc.defaults/VERSION",
              "majorversion=\"2\"\nminorversion=\"0\"\nbuildphase=\"3\"\nbuildnumber=\"229\"\n");
    WriteFile("/etc/tavoinfo.conf",
              "eth0_mtu=\"1500\"\ndefaultfs=\"ext3\"\ncodepage=\"437\"\n"
              "ftplowport=\"55000\"\nftphighport=\"55100\"\n");
    WriteFile("/writeable/configs/network.conf", "eth0=dhcp\n");
    WriteFile("/writeable/logs/messages.0", "old log\n");
    sim_ = std::make_unique<flashsim_test::SimFlash>("junior");
    zimage_ = std::string(0x30000, '\x5A');
    tavo::testing::WritePackage(kPackage, {{"zImage", zimage_}});
    before_ = flashsim_test::ReadAll("mtd1");
  }

  static int Update() {
    tavo::testing::UpdaterRun run;
    run.program = std::string(kPackage) + "/updater";
    return tavo::testing::RunUpdater(run).status;
  }

  static std::string Progress() {
    std::string text = ReadFile(UPDT_PROGRESS_FILE);
    return text.substr(0, text.find(':', 2));
  }

  std::unique_ptr<flashsim_test::SimFlash> sim_;
  std::string zimage_, before_;
};

TEST_F(OldBuildUpdate, TheFtpAccountsAreMadeAndTheRunSucceeds) {
  ASSERT_EQ(SetUsers({{"ftp", "s3cret-Pass", 1100, 100, "Old ftp", "", "", 0, ""}}), "");
  User before;
  ASSERT_TRUE(GetUser("ftp", &before));

  ASSERT_EQ(Update(), 0) << ReadFile("/var/log/messages");

  EXPECT_EQ(Progress(), "R:0");
  EXPECT_EQ(flashsim_test::ReadAll("mtd1").substr(0, zimage_.size()), zimage_);
  User copy;
  ASSERT_TRUE(GetUser("ftp1", &copy));
  EXPECT_EQ(copy.passwd, before.passwd);
  EXPECT_EQ(copy.nt, before.nt);
  EXPECT_EQ(FileLines(kPasswd).front(), "anonymous:x:21:21:Anonymous FTP User:/nonexist:/sbin/nologin");
  EXPECT_EQ(FileLines(kGroup).front(), "ftp:x:21:nobody,ftp,nobody");
  EXPECT_NE(ReadFile(kGroup).find("\nsmmsp:x:25:root,admin,nobody\n"), std::string::npos) << ReadFile(kGroup);
  EXPECT_FALSE(tavo::testing::SyslogHas("not available"));
}

// The step's failure counts: the migration fails (17) and the flash is
// rolled back.
TEST_F(OldBuildUpdate, AFailedFtpAccountStepRollsTheFlashBack) {
  std::filesystem::remove(kShadow);
  std::filesystem::create_directories(std::string(kShadow) + "/kept");

  EXPECT_EQ(Update(), 17);

  EXPECT_EQ(Progress(), "C:-17");
  EXPECT_EQ(flashsim_test::ReadAll("mtd1"), before_);
  EXPECT_TRUE(tavo::testing::SyslogHas("Failed to add ftp user/group."));
}

}  // namespace

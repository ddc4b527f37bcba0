// What the user database writes, read back by the programs that read these
// files on any Linux system: the C library's account lookup (getent, files
// backend), the shadow suite's consistency check (pwck), the file-sharing
// suite's password database tool (pdbedit, with the smbpasswd backend and
// no server) and an independent MD5-crypt (openssl passwd -1). Every
// program runs directly, without a shell.
#include <gtest/gtest.h>

#include <ctime>
#include <regex>
#include <string>
#include <vector>

#include "account/user_files_support.h"
#include "support/files.h"
#include "support/unit.h"
#include "tavosdk/account.h"

namespace {

using tavo::testing::Fields;
using tavo::testing::LinesByName;
using tavo::testing::ReadFile;
using tavo::testing::SplitLines;
using tavo::testing::UserFields;
using tavo::testing::WriteFile;

// Published vectors for "password".
constexpr const char *kLmOfPassword = "E52CAC67419A9A224A3B108F3FA6CB6D";
constexpr const char *kNtOfPassword = "8846F7EAEE8FB117AD06BDD830B7586C";
constexpr const char *kPdbConf = "/tmp/pdbedit.conf";

// One user as set, and its /etc/passwd line as readers must see it (uid
// -1: the uid the library chose goes in its place, written "UID").
struct Case {
  UserFields user;
  const char *passwd_line;
};

const std::vector<Case> &Cases() {
  static const std::vector<Case> cases = {
      {{"alice", "password", 1030, 100, "Alice Liddell", "/home/alice", "/bin/sh", 0, "alice@example.com"},
       "alice:x:1030:100:Alice Liddell:/home/alice:/bin/sh"},
      // Colons and semicolons of a description are encoded; defaults fill
      // the empty home and shell.
      {{"John Doe", "password", 1031, 100, "Team: A;B", "", "", 0, ""},
       "John Doe:x:1031:100:Team;, A;;B:/nonexist:/bin/csh"},
      {{"Dave.Smith", "s3cret pass", 1032, -1, "", "/volume1/dave", "/bin/sh", 30000, ""},
       "Dave.Smith:x:1032:100::/volume1/dave:/bin/sh"},
      {{"m\xC3\xBCller",
        "Gr\xC3\xBC\xC3\x9F"
        "e",
        2000, 100, "M\xC3\xBCller", "/volume1/m", "/bin/sh", 0, "m@example.com"},
       "m\xC3\xBCller:x:2000:100:M\xC3\xBCller:/volume1/m:/bin/sh"},
      {{"eve", "pa:ss", 3000, 100, "", "", "/bin/sh", 0, ""}, "eve:x:3000:100::/nonexist:/bin/sh"},
      {{"frank", "password", -1, -1, "", "", "", 0, ""}, "frank:x:UID:100::/nonexist:/bin/csh"},
  };
  return cases;
}

std::vector<UserFields> Users() {
  std::vector<UserFields> users;
  for (const Case &c : Cases()) users.push_back(c.user);
  return users;
}

// The cache's record of name (the uid the library chose, the stored
// password string).
TAVOUSER *Lookup(const std::string &name, TAVOUSER **block) {
  TAVOUSERDB *db = TAVOUserDBOpen();
  if (db == nullptr) return nullptr;
  int rc = TAVOUserDBGet(db, tavo::testing::Upper(name).c_str(), block);
  TAVOUserDBClose(db);
  return rc == 0 ? *block : nullptr;
}

std::string ExpectedPasswdLine(const Case &c) {
  std::string line = c.passwd_line;
  auto at = line.find(":UID:");
  if (at == std::string::npos) return line;
  TAVOUSER *block = nullptr;
  std::string uid = Lookup(c.user.name, &block) != nullptr ? std::to_string(block->uid) : "?";
  std::free(block);
  return line.replace(at + 1, 3, uid);
}

class UserReaders : public ::testing::Test {
 protected:
  void SetUp() override {
    tavo::testing::WriteAccountFiles();
    before_ = std::time(nullptr);
    ASSERT_EQ(tavo::testing::SetUsers(Users()), "");
    after_ = std::time(nullptr);
  }

  // pdbedit's listing (smbpasswd lines) of the file-sharing password file,
  // by name; configured with nothing but what lets it show LM hashes.
  std::map<std::string, std::string> PdbeditListing() {
    WriteFile(kPdbConf, "[global]\nlanman auth = yes\nntlm auth = yes\n");
    tavo::testing::RunResult r =
        tavo::testing::Run({"pdbedit", "-s", kPdbConf, "-L", "-w", "-b",
                            std::string("smbpasswd:") + tavo::testing::kSmbPasswdFile});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.find("corrupt"), std::string::npos) << r.err;
    std::map<std::string, std::string> out;
    for (const std::string &line : SplitLines(r.out)) out[Fields(line)[0]] = line;
    return out;
  }

  std::time_t before_ = 0, after_ = 0;
};

TEST_F(UserReaders, GetentFindsEveryUserByNameAndUid) {
  for (const Case &c : Cases()) {
    SCOPED_TRACE(c.user.name);
    const std::string line = ExpectedPasswdLine(c);
    tavo::testing::RunResult by_name = tavo::testing::Run({"getent", "passwd", c.user.name});
    EXPECT_EQ(by_name.status, 0) << by_name.err;
    EXPECT_EQ(by_name.out, line + "\n");
    tavo::testing::RunResult by_uid = tavo::testing::Run({"getent", "passwd", Fields(line)[2]});
    EXPECT_EQ(by_uid.status, 0) << by_uid.err;
    EXPECT_EQ(by_uid.out, line + "\n");
  }
  // The accounts that were there before stay.
  EXPECT_EQ(tavo::testing::Run({"getent", "passwd", "root"}).out, "root:x:0:0:root:/root:/bin/sh\n");
  EXPECT_EQ(tavo::testing::Run({"getent", "passwd", "65534"}).out,
            "nobody:x:65534:65534:nobody:/nonexistent:/usr/sbin/nologin\n");
}

// pwck exits 2 for any complaint, a missing home directory included: the
// test judges its messages. Allowed are those about the file system
// (directories and shells that this unit does not have); names with a
// space are valid here (--badname). The second row shows that the check
// sees a broken line.
TEST_F(UserReaders, PwckFindsNoFormatError) {
  const std::regex allowed("user '.*': (directory '.*'|program '.*') does not exist|pwck: no changes");
  struct Row {
    const char *what;
    const char *extra_passwd_line;  // appended to a copy of the files, or null
    bool clean;
  };
  const Row rows[] = {
      {"the files as written", nullptr, true},
      {"a line cut short", "zed:x:4000:100", false},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.what);
    std::string passwd = tavo::testing::kPasswdFile, shadow = tavo::testing::kShadowFile;
    if (row.extra_passwd_line != nullptr) {
      passwd = "/tmp/passwd.copy";
      shadow = "/tmp/shadow.copy";
      WriteFile(passwd, ReadFile(tavo::testing::kPasswdFile) + row.extra_passwd_line + "\n");
      WriteFile(shadow, ReadFile(tavo::testing::kShadowFile), 0600);
    }
    tavo::testing::RunResult r = tavo::testing::Run({"pwck", "-r", "--badname", passwd, shadow});
    EXPECT_TRUE(r.status == 0 || r.status == 2) << "pwck could not check: " << r.status << " " << r.err;
    std::vector<std::string> complaints;
    for (const std::string &line : SplitLines(r.out + r.err))
      if (!std::regex_match(line, allowed)) complaints.push_back(line);
    if (row.clean) {
      EXPECT_TRUE(complaints.empty()) << ::testing::PrintToString(complaints);
    } else {
      EXPECT_FALSE(complaints.empty()) << r.out << r.err;
    }
  }
}

TEST_F(UserReaders, PdbeditListsEveryUserWithItsHashes) {
  std::map<std::string, std::string> listing = PdbeditListing();
  EXPECT_EQ(listing.size(), Cases().size());
  const std::regex hex("[0-9A-F]{32}");
  for (const Case &c : Cases()) {
    SCOPED_TRACE(c.user.name);
    auto it = listing.find(c.user.name);
    ASSERT_NE(it, listing.end());
    std::vector<std::string> f = Fields(it->second);
    ASSERT_EQ(f.size(), 7u) << it->second;
    EXPECT_EQ(f[1], Fields(ExpectedPasswdLine(c))[2]) << "uid";
    if (c.user.password == "password") {
      EXPECT_EQ(f[2], kLmOfPassword);
      EXPECT_EQ(f[3], kNtOfPassword);
    } else {
      EXPECT_TRUE(std::regex_match(f[2], hex)) << f[2];
      EXPECT_TRUE(std::regex_match(f[3], hex)) << f[3];
      EXPECT_NE(f[3], kNtOfPassword);
    }
    EXPECT_EQ(f[4], "[U          ]");
    // pdbedit prints the change time it parsed.
    ASSERT_EQ(f[5].rfind("LCT-", 0), 0u) << f[5];
    long lct = std::stol(f[5].substr(4), nullptr, 16);
    EXPECT_GE(lct, before_);
    EXPECT_LE(lct, after_);
  }
}

TEST_F(UserReaders, OpensslCryptReproducesEveryShadowString) {
  std::map<std::string, std::string> shadow = LinesByName(tavo::testing::kShadowFile);
  const long day_before = before_ / 86400, day_after = after_ / 86400;
  for (const Case &c : Cases()) {
    SCOPED_TRACE(c.user.name);
    auto it = shadow.find(c.user.name);
    ASSERT_NE(it, shadow.end());
    std::vector<std::string> f = Fields(it->second);
    ASSERT_EQ(f.size(), 9u) << it->second;
    std::vector<std::string> crypt = Fields(f[1], '$');  // "", "1", salt, hash
    ASSERT_EQ(crypt.size(), 4u) << f[1];
    EXPECT_EQ(crypt[1], "1");
    tavo::testing::RunResult r =
        tavo::testing::Run({"openssl", "passwd", "-1", "-salt", crypt[2], c.user.password});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, f[1] + "\n");
    long last_change = std::stol(f[2]);
    EXPECT_GE(last_change, day_before);
    EXPECT_LE(last_change, day_after);
    EXPECT_EQ(f[3] + ":" + f[4] + ":" + f[5] + ":" + f[6], "0:99999:7:");
    EXPECT_EQ(f[7], c.user.expire > 0 ? std::to_string(c.user.expire) : "");
    EXPECT_EQ(f[8], "");
  }
}

// A rename with a new password and an update that hands back the stored
// password string: readers see the new name only, the new password's
// hashes, and the kept ones unchanged.
TEST_F(UserReaders, RenamesAndUpdatesReachEveryReader) {
  TAVOUSER *block = nullptr;
  ASSERT_NE(Lookup("John Doe", &block), nullptr) << tavo::testing::ErrText();
  UserFields john = Cases()[1].user;
  john.password = block->szPasswd;
  john.gecos = "Moved";
  std::free(block);
  const std::string john_shadow = LinesByName(tavo::testing::kShadowFile)["John Doe"];
  const std::string john_smb = PdbeditListing()["John Doe"];

  UserFields alicia = Cases()[0].user;
  alicia.name = "alicia";
  alicia.password = "n3w pass";
  ASSERT_EQ(tavo::testing::SetUsers({alicia, john}, {"alice", "John Doe"}), "");

  EXPECT_EQ(tavo::testing::Run({"getent", "passwd", "alice"}).status, 2) << "the old name is gone";
  EXPECT_EQ(tavo::testing::Run({"getent", "passwd", "alicia"}).out,
            "alicia:x:1030:100:Alice Liddell:/home/alice:/bin/sh\n");
  EXPECT_EQ(tavo::testing::Run({"getent", "passwd", "1030"}).out,
            "alicia:x:1030:100:Alice Liddell:/home/alice:/bin/sh\n");
  EXPECT_EQ(tavo::testing::Run({"getent", "passwd", "John Doe"}).out,
            "John Doe:x:1031:100:Moved:/nonexist:/bin/csh\n");

  std::map<std::string, std::string> listing = PdbeditListing();
  EXPECT_EQ(listing.count("alice"), 0u);
  ASSERT_EQ(listing.count("alicia"), 1u);
  EXPECT_NE(Fields(listing["alicia"])[3], kNtOfPassword);
  // The kept password: same hashes (the change time may move on).
  EXPECT_EQ(Fields(listing["John Doe"])[2], Fields(john_smb)[2]);
  EXPECT_EQ(Fields(listing["John Doe"])[3], Fields(john_smb)[3]);

  std::map<std::string, std::string> shadow = LinesByName(tavo::testing::kShadowFile);
  EXPECT_EQ(shadow.count("alice"), 0u);
  std::string stored = Fields(shadow["alicia"])[1];
  EXPECT_EQ(tavo::testing::Run({"openssl", "passwd", "-1", "-salt", Fields(stored, '$')[2], "n3w pass"}).out,
            stored + "\n");
  EXPECT_EQ(Fields(shadow["John Doe"])[1], Fields(john_shadow)[1]);
}

}  // namespace

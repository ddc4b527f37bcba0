// User records in a simulated unit: get, set, delete and existence on the
// five stores of "/tmp/.db.user" opened by hand, with the exact values they
// hold; the fields that could add a line or a field to a text file; guest
// support; valid-user lists; and, on caches the database builds from the
// unit's text files, enumeration, lookup by uid and the array form of the
// valid-user list.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "account/user_record_support.h"
#include "hash/hash_test_support.h"
#include "support/case_name.h"
#include "support/domain_support.h"
#include "support/files.h"
#include "support/unit.h"
#include "tavo/group_db.h"
#include "tavo/user_db.h"
#include "tavosdk/account.h"
#include "tavosdk/base.h"
#include "tavosdk/filelock.h"
#include "tavosdk/szlist.h"

namespace {

using tavo::testing::AllRecords;
using tavo::testing::LmHex;
using tavo::testing::MakeUser;
using tavo::testing::Md5Encrypt;
using tavo::testing::NtHex;
using tavo::testing::Record;
using tavo::testing::RecordsUnder;
using tavo::testing::SplitLines;
using tavo::testing::WriteFile;

// Unit settings holding the code page; LM hashing depends on it.
constexpr const char *kSettings = "/etc/tavoinfo.conf";
constexpr const char *kDefaults = "/etc.defaults/tavoinfo.conf";
constexpr const char *kPasswordLm = "E5991052A854EFB93B16FA52F622F879";  // "password"
constexpr const char *kPasswordNt = "88710D362516B0F75D6E48043025A8D9";
// The account-flags field of stored smbpasswd lines: "U" and ten spaces in brackets.
constexpr const char *kFlags = "[U          ]";

// Code page 437 lets LM hashes be made; both fixtures call this before anything is hashed.
void SetCodePage() { WriteFile(kSettings, "eth0_mtu=\"1500\"\ndefaultfs=\"ext3\"\ncodepage=\"437\"\n"); }

// The fields of a stored line.
std::vector<std::string> Fields(const std::string &line) {
  // Copies each view into a string, so callers can index the result after the line it came from,
  // often a temporary optional, is gone.
  std::vector<std::string> out;
  for (std::string_view f : tavo::SplitFields(line)) out.emplace_back(f);
  return out;
}

// Opens the five stores under kUserDbPrefix into db_ directly for each test and closes them
// afterwards. Tests then read and write the raw records next to the database calls.
class UserRecordTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetCodePage();
    // If opening fails, the library error code is printed in hex.
    ASSERT_TRUE(tavo::testing::OpenStores(tavo::kUserDbPrefix, &db_)) << std::hex << TLIBErrGet();
    // Clears the error code, so a test that checks TLIBErrGet sees only codes set by its own
    // calls.
    TLIBErrSetCode(0);
  }
  void TearDown() override { tavo::testing::CloseStores(&db_); }

  // A null old name and length 0 make TAVOUserDBSet create a new user.
  int SetNew(TAVOUSER *user) { return TAVOUserDBSet(&db_, nullptr, 0, user); }
  // The old name must be the upper-case key that the stores use, and its length is passed with it,
  // which makes the call an update or rename.
  int Update(const std::string &upper_old, TAVOUSER *user) {
    return TAVOUserDBSet(&db_, upper_old.c_str(), static_cast<int>(upper_old.size()), user);
  }
  // Adds a user with gid -1 and aborts the test if the set fails.
  void AddUser(const char *name, const char *passwd, int32_t uid, const char *email = "") {
    const tavo::UserPtr user = MakeUser(name, passwd, uid, -1, "", "", "", 0, email);
    ASSERT_NE(user, nullptr);
    ASSERT_EQ(SetNew(user.get()), 0) << name << std::hex << " 0x" << TLIBErrGet();
  }
  // On failure any block the call may have left is freed, and null is returned; on success
  // OwnMalloc takes ownership.
  tavo::UserPtr Get(const char *upper) {
    TAVOUSER *user = nullptr;
    if (TAVOUserDBGet(&db_, upper, &user) < 0) {
      std::free(user);
      user = nullptr;
    }
    return tavo::OwnMalloc(user);
  }
  // Every record of the five stores.
  std::vector<std::pair<std::string, std::string>> Snapshot() {
    std::vector<std::pair<std::string, std::string>> all;
    // Each kUserStores entry names a member of TAVOUSERDB, and db_.*store.member picks that store.
    for (const tavo::UserStore &store : tavo::kUserStores) {
      for (auto &record : AllRecords(db_.*store.member)) {
        all.emplace_back(std::string(store.suffix) + ' ' + record.first, record.second);
      }
    }
    return all;
  }
  // Each reader returns the raw line under an upper-case key, or nullopt when no record exists.
  std::optional<std::string> Name(const char *upper) { return Record(db_.pPWDName, upper); }
  std::optional<std::string> Shadow(const char *upper) { return Record(db_.pPWDShadow, upper); }
  std::optional<std::string> Smb(const char *upper) { return Record(db_.pPWDSMB, upper); }
  std::optional<std::string> Mail(const char *upper) { return Record(db_.pPWDMail, upper); }

  TAVOUSERDB db_{};
};

// ---- Set: the stored values ---------------------------------------------------------

TEST_F(UserRecordTest, NewUserStoresTheExactLines) {
  // The set happens between before and after, which bounds both the shadow change day and the
  // smbpasswd change time.
  const std::time_t before = std::time(nullptr);
  const tavo::UserPtr user =
      MakeUser("Alice", "password", 1030, -1, "Room: 1; west", "", "", 0, "alice@example.com");
  ASSERT_EQ(SetNew(user.get()), 0) << std::hex << TLIBErrGet();
  const std::time_t after = std::time(nullptr);

  // The description is stored encoded, with ':' as ";," and ';' as ";;". So "Room: 1; west"
  // becomes "Room;, 1;; west". The defaults appear as gid 100, /nonexist and /bin/csh.
  EXPECT_EQ(Name("ALICE"), "Alice:x:1030:100:Room;, 1;; west:/nonexist:/bin/csh");
  // The uid store is keyed by the uid as six zero-padded digits and holds the upper-case name.
  EXPECT_EQ(RecordsUnder(db_.pPWDUID, "001030"), std::vector<std::string>{"ALICE"});
  EXPECT_EQ(Mail("ALICE"), "Alice=\"alice@example.com\"");

  const std::optional<std::string> shadow = Shadow("ALICE");
  ASSERT_TRUE(shadow.has_value());
  const std::vector<std::string> sf = Fields(*shadow);
  ASSERT_EQ(sf.size(), 9u) << *shadow;
  const std::string &crypted = sf[1];
  // An MD5 crypt string: "$1$", eight salt characters, "$" and a 22-character hash.
  EXPECT_TRUE(std::regex_match(crypted, std::regex(R"(\$1\$[./0-9A-Za-z]{8}\$[./0-9A-Za-z]{22})")))
      << crypted;
  // Encrypting the password with the stored string as the salt gives that string back, which
  // proves the password matches.
  EXPECT_EQ(Md5Encrypt("password", crypted.c_str()), crypted);
  // The change day is whole days since the epoch, seconds / 86400, so it must lie between the days
  // of before and after.
  const long day = std::atol(sf[2].c_str());
  EXPECT_GE(day, static_cast<long>(before / 86400));
  EXPECT_LE(day, static_cast<long>(after / 86400));
  EXPECT_EQ(*shadow, "Alice:" + crypted + ":" + sf[2] + ":0:99999:7:::");

  const std::optional<std::string> smb = Smb("ALICE");
  ASSERT_TRUE(smb.has_value());
  std::smatch m;
  ASSERT_TRUE(std::regex_match(
      *smb, m, std::regex(R"(Alice:1030:([0-9A-F]{32}):([0-9A-F]{32}):\[U {10}\]:LCT-([0-9A-F]{8}):)")))
      << *smb;
  EXPECT_EQ(m[1].str(), kPasswordLm);
  EXPECT_EQ(m[2].str(), kPasswordNt);
  // The change time after "LCT-" is hexadecimal seconds, bounded by the same clock readings.
  const long lct = std::strtol(m[3].str().c_str(), nullptr, 16);
  EXPECT_GE(lct, static_cast<long>(before));
  EXPECT_LE(lct, static_cast<long>(after));

  // Read back as it was set (the description decoded).
  const tavo::UserPtr got = Get("ALICE");
  ASSERT_NE(got, nullptr) << std::hex << TLIBErrGet();
  EXPECT_STREQ(got->szName, "Alice");
  EXPECT_EQ(got->szPasswd, crypted);
  EXPECT_EQ(got->uid, 1030);
  EXPECT_EQ(got->gid, 100);
  EXPECT_STREQ(got->szGecos, "Room: 1; west");
  EXPECT_STREQ(got->szHomeDir, "/nonexist");
  EXPECT_STREQ(got->szShell, "/bin/csh");
  EXPECT_EQ(got->expire, 0);
  EXPECT_STREQ(got->szEmail, "alice@example.com");
  EXPECT_EQ(got->type, static_cast<uint32_t>(TAVO_USER_LOCAL));
  // The caller's record is left as it was.
  EXPECT_STREQ(user->szGecos, "Room: 1; west");
  EXPECT_STREQ(user->szHomeDir, "");
}

TEST_F(UserRecordTest, ShadowLineWithAndWithoutExpiry) {
  struct Case {
    const char *name;
    int32_t expire;
    const char *tail;  // after the day of the last change
    int32_t read_back;
  };
  // An expiry of 0 or a negative one leaves the shadow field empty and reads back as 0. A positive
  // day is stored and read back unchanged.
  const Case cases[] = {{"none", 0, ":0:99999:7:::", 0},
                        {"negative", -5, ":0:99999:7:::", 0},
                        {"set", 20500, ":0:99999:7::20500:", 20500}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const tavo::UserPtr user = MakeUser(c.name, "pw", -1, 100, "", "/h", "/bin/sh", c.expire, "");
    ASSERT_EQ(SetNew(user.get()), 0);
    std::string upper = c.name;
    // Builds the upper-case key the stores use from the mixed-case name.
    for (char &ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    const std::optional<std::string> shadow = Shadow(upper.c_str());
    ASSERT_TRUE(shadow.has_value());
    const std::vector<std::string> f = Fields(*shadow);
    ASSERT_EQ(f.size(), 9u);
    EXPECT_EQ(*shadow, std::string(c.name) + ":" + f[1] + ":" + f[2] + c.tail);
    const tavo::UserPtr got = Get(upper.c_str());
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(got->expire, c.read_back);
    EXPECT_FALSE(Mail(upper.c_str()).has_value());  // no address, no record
  }
}

TEST_F(UserRecordTest, NewPasswordsGetFreshRandomSalts) {
  AddUser("u1", "password", 2001);
  AddUser("u2", "password", 2002);
  const std::string a = Fields(*Shadow("U1"))[1];
  const std::string b = Fields(*Shadow("U2"))[1];
  // Two users with the same password still get different salts, and each string verifies on its
  // own.
  EXPECT_NE(a.substr(0, 12), b.substr(0, 12));  // "$1$" and 8 salt characters
  EXPECT_EQ(Md5Encrypt("password", a.c_str()), a);
  EXPECT_EQ(Md5Encrypt("password", b.c_str()), b);
}

TEST_F(UserRecordTest, ExistingNameIsRefusedWhateverItsCase) {
  AddUser("Alice", "pw", 1030);
  const auto before = Snapshot();
  const tavo::UserPtr again = MakeUser("ALICE", "other", 1031);
  // "ALICE" matches the stored "Alice" regardless of case, so creating it fails with
  // ERR_USER_EXISTS. The unchanged snapshot shows nothing was half-written.
  EXPECT_EQ(SetNew(again.get()), -1);
  EXPECT_EQ(TLIBErrGet(), ERR_USER_EXISTS);
  EXPECT_EQ(Snapshot(), before);
}

TEST_F(UserRecordTest, UidMinusOneTakesTheLowestFreeUidWhenTheHighestIs3072) {
  AddUser("admin", "pw", 1024);
  AddUser("guest", "", 1025);
  AddUser("top", "pw", 3072);
  const tavo::UserPtr user = MakeUser("newbie", "pw", -1);
  // With 1024 and 1025 taken, 1026 is the lowest free uid, and it is picked although 3072 lies
  // above it.
  ASSERT_EQ(SetNew(user.get()), 0);
  EXPECT_EQ(RecordsUnder(db_.pPWDUID, "001026"), std::vector<std::string>{"NEWBIE"});
  EXPECT_EQ(Name("NEWBIE"), "newbie:x:1026:100::/nonexist:/bin/csh");
  // The chosen uid also goes into field 1 of the smbpasswd line.
  EXPECT_EQ(Fields(*Smb("NEWBIE"))[1], "1026");
  // An update with uid -1 keeps the user's uid.
  const tavo::UserPtr again = MakeUser("newbie", "pw2", -1, 200);
  // Updating with uid -1 keeps 1026, while the new gid of 200 is applied.
  ASSERT_EQ(Update("NEWBIE", again.get()), 0);
  EXPECT_EQ(Name("NEWBIE"), "newbie:x:1026:200::/nonexist:/bin/csh");
  EXPECT_EQ(RecordsUnder(db_.pPWDUID, "001026"), std::vector<std::string>{"NEWBIE"});
}

// ---- Set: passwords on update -------------------------------------------------------

TEST_F(UserRecordTest, StoredCryptStringKeepsPasswordAndHashesAnythingElseIsANewPassword) {
  AddUser("Alice", "Secret1", 1030);
  const std::string first = Fields(*Shadow("ALICE"))[1];

  // A new plain password: encrypted with the stored salt, new hashes.
  tavo::UserPtr user = MakeUser("Alice", "password", 1030);
  ASSERT_EQ(Update("ALICE", user.get()), 0);
  const std::string second = Fields(*Shadow("ALICE"))[1];
  EXPECT_NE(second, first);
  EXPECT_EQ(second.substr(0, 12), first.substr(0, 12));
  EXPECT_EQ(Md5Encrypt("password", second.c_str()), second);
  std::vector<std::string> smb = Fields(*Smb("ALICE"));
  EXPECT_EQ(smb[2], kPasswordLm);
  EXPECT_EQ(smb[3], kPasswordNt);

  // Hashes that only a kept password leaves in place.
  const std::string marked =
      "Alice:1030:" + std::string(32, '1') + ":" + std::string(32, '2') + ":" + kFlags + ":LCT-00000001:";
  ASSERT_EQ(tavo::SetRecord(db_.pPWDSMB, "ALICE", marked), 0);
  // Passing the stored crypt string as the password means "keep": the shadow string and both
  // hashes stay, while other fields such as the description change.
  user = MakeUser("Alice", second.c_str(), 1030, -1, "changed");
  ASSERT_EQ(Update("ALICE", user.get()), 0);
  EXPECT_EQ(Fields(*Shadow("ALICE"))[1], second);
  smb = Fields(*Smb("ALICE"));
  EXPECT_EQ(smb[2], std::string(32, '1'));
  EXPECT_EQ(smb[3], std::string(32, '2'));
  EXPECT_NE(smb[5], "LCT-00000001");  // the change time is new
  EXPECT_EQ(Name("ALICE"), "Alice:x:1030:100:changed:/nonexist:/bin/csh");

  // Any other text, even one close to the crypt string, is a plain password.
  std::string near = second;
  // Changes only the last character, to 'b' if it was 'a' and otherwise to 'a', so the text
  // differs from the stored string by one character.
  near.back() = near.back() == 'a' ? 'b' : 'a';
  user = MakeUser("Alice", near.c_str(), 1030);
  ASSERT_EQ(Update("ALICE", user.get()), 0);
  const std::string third = Fields(*Shadow("ALICE"))[1];
  EXPECT_NE(third, second);
  // The near-copy is treated as a plain password: it is encrypted with the stored salt, and the
  // hashes are made from it.
  EXPECT_EQ(Md5Encrypt(near.c_str(), third.c_str()), third);
  smb = Fields(*Smb("ALICE"));
  EXPECT_EQ(smb[2], LmHex(near));
  EXPECT_EQ(smb[3], NtHex(near));
}

TEST_F(UserRecordTest, AStoredStringThatIsNoMd5CryptGivesAFreshSalt) {
  AddUser("Alice", "pw", 1030);
  std::vector<std::string> shadow = Fields(*Shadow("ALICE"));
  // "!" is no MD5 crypt string, so there is no salt to reuse.
  shadow[1] = "!";  // a locked account
  std::string line;
  // Joins the fields with ':' again to form the changed shadow line.
  for (std::size_t i = 0; i < shadow.size(); ++i) line += (i ? ":" : "") + shadow[i];
  ASSERT_EQ(tavo::SetRecord(db_.pPWDShadow, "ALICE", line), 0);
  const tavo::UserPtr user = MakeUser("Alice", "password", 1030);
  ASSERT_EQ(Update("ALICE", user.get()), 0) << std::hex << TLIBErrGet();
  const std::string crypted = Fields(*Shadow("ALICE"))[1];
  EXPECT_TRUE(std::regex_match(crypted, std::regex(R"(\$1\$[./0-9A-Za-z]{8}\$[./0-9A-Za-z]{22})")))
      << crypted;
  EXPECT_EQ(Md5Encrypt("password", crypted.c_str()), crypted);
}

TEST_F(UserRecordTest, AFailedHashLeavesTheStoresAsTheyWere) {
  AddUser("Alice", "pw", 1030, "a@example.com");
  const auto before = Snapshot();
  // The LM hash fails without a code page, so the whole update returns -1. The snapshot shows that
  // no store changed, the shadow store included.
  WriteFile(kSettings, "eth0_mtu=\"1500\"\n");  // no code page: no LM hash
  const tavo::UserPtr user = MakeUser("Alice", "new password", 1030);
  EXPECT_EQ(Update("ALICE", user.get()), -1);
  EXPECT_EQ(Snapshot(), before);
}

// ---- Set: renames and protected accounts ------------------------------------------------

TEST_F(UserRecordTest, RenameMovesEveryRecord) {
  AddUser("Alice", "password", 1030, "alice@example.com");
  const tavo::UserPtr old = Get("ALICE");
  ASSERT_NE(old, nullptr);
  // The old crypt string keeps the password, and the old address is passed on, while the name
  // changes from Alice to Bob.
  const tavo::UserPtr renamed =
      MakeUser("Bob", old->szPasswd, old->uid, old->gid, "", "", "", 0, old->szEmail);
  ASSERT_EQ(Update("ALICE", renamed.get()), 0) << std::hex << TLIBErrGet();
  // No record in any of the four stores remains under the old key.
  EXPECT_FALSE(Name("ALICE").has_value());
  EXPECT_FALSE(Shadow("ALICE").has_value());
  EXPECT_FALSE(Smb("ALICE").has_value());
  EXPECT_FALSE(Mail("ALICE").has_value());
  EXPECT_EQ(Name("BOB"), "Bob:x:1030:100::/nonexist:/bin/csh");
  // The uid key 001030 now points to BOB alone.
  EXPECT_EQ(RecordsUnder(db_.pPWDUID, "001030"), std::vector<std::string>{"BOB"});
  EXPECT_EQ(Mail("BOB"), "Bob=\"alice@example.com\"");
  EXPECT_EQ(Fields(*Shadow("BOB"))[1], old->szPasswd);
  const std::vector<std::string> smb = Fields(*Smb("BOB"));
  EXPECT_EQ(smb[0], "Bob");
  // The hashes still belong to the kept password, and field 0 carries the new name.
  EXPECT_EQ(smb[2], kPasswordLm);
  EXPECT_EQ(smb[3], kPasswordNt);
}

TEST_F(UserRecordTest, RenameOntoAnotherUserIsRefused) {
  AddUser("Alice", "pw", 1030);
  AddUser("Bob", "pw", 1031);
  const auto before = Snapshot();
  // "bob" matches the existing "Bob" regardless of case, so renaming Alice to it fails with
  // ERR_USER_EXISTS and changes nothing.
  const tavo::UserPtr user = MakeUser("bob", "pw", 1030);
  EXPECT_EQ(Update("ALICE", user.get()), -1);
  EXPECT_EQ(TLIBErrGet(), ERR_USER_EXISTS);
  EXPECT_EQ(Snapshot(), before);
}

TEST_F(UserRecordTest, UpdateOfAnUnknownUserIsRefused) {
  const tavo::UserPtr user = MakeUser("ghost", "pw", 1030);
  // An update of a key that does not exist is refused and creates no record.
  EXPECT_EQ(Update("GHOST", user.get()), -1);
  EXPECT_EQ(TLIBErrGet(), ERR_USER_NOT_FOUND);
  EXPECT_FALSE(Name("GHOST").has_value());
}

TEST_F(UserRecordTest, ProtectedAccountKeepsItsNameAndItsUidRecord) {
  AddUser("admin", "pw", 1024, "root@example.com");
  const auto before = Snapshot();
  const tavo::UserPtr renamed = MakeUser("boss", "pw", 1024);
  // Uid 1024 cannot be renamed: the call returns ERR_USER_PROTECTED and no store changes.
  EXPECT_EQ(Update("ADMIN", renamed.get()), -1);
  EXPECT_EQ(TLIBErrGet(), ERR_USER_PROTECTED);
  EXPECT_EQ(Snapshot(), before);

  // The same name (in another case) is an update: ".uid" keeps its one
  // record, the cleared address goes.
  const tavo::UserPtr updated = MakeUser("Admin", "new", 1024, 101, "the boss", "/root", "/bin/sh", 0, "");
  ASSERT_EQ(Update("ADMIN", updated.get()), 0) << std::hex << TLIBErrGet();
  EXPECT_EQ(Name("ADMIN"), "Admin:x:1024:101:the boss:/root:/bin/sh");
  EXPECT_EQ(RecordsUnder(db_.pPWDUID, "001024"), std::vector<std::string>{"ADMIN"});
  EXPECT_FALSE(Mail("ADMIN").has_value());
  EXPECT_EQ(Fields(*Smb("ADMIN"))[0], "Admin");
}

// ---- Set: fields that would add a line or a field ---------------------------------------

struct RefusalCase {
  // The test-name suffix used by CaseName.
  const char *name;
  int field;  // 0 name, 1 password, 2 description, 3 home, 4 shell, 5 e-mail
  const char *text;
  // The error code that both the create and the update must leave.
  int error;
};

class UserRecordRefusalTest : public UserRecordTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(UserRecordRefusalTest, RefusedBeforeAnyStoreChanges) {
  const RefusalCase &c = GetParam();
  AddUser("Alice", "pw", 1030, "a@example.com");
  const auto before = Snapshot();
  // Valid values for every field; one field is then replaced with the case's text.
  const char *f[6] = {"Zed", "pw", "desc", "/home/zed", "/bin/sh", "z@example.com"};
  f[c.field] = c.text;
  const tavo::UserPtr user = MakeUser(f[0], f[1], 1040, 100, f[2], f[3], f[4], 0, f[5]);
  ASSERT_NE(user, nullptr);
  EXPECT_EQ(SetNew(user.get()), -1);
  EXPECT_EQ(TLIBErrGet(), c.error);
  EXPECT_EQ(Snapshot(), before);
  // The same field in an update of Alice.
  if (c.field != 0) f[0] = "Alice";
  const tavo::UserPtr update = MakeUser(f[0], f[1], 1030, 100, f[2], f[3], f[4], 0, f[5]);
  // Clears the code left by the refused create, so the update's code is checked on its own.
  TLIBErrSetCode(0);
  EXPECT_EQ(Update("ALICE", update.get()), -1);
  EXPECT_EQ(TLIBErrGet(), c.error);
  EXPECT_EQ(Snapshot(), before);
}

// A CR or LF in any field gives ERR_BAD_PARAMETER. A ':' in the name gives
// ERR_USER_RECORD_INVALID, while a ':' in home, shell or e-mail, or a '"' in the e-mail, gives
// ERR_BAD_PARAMETER. The password and description accept ':' (next test).
INSTANTIATE_TEST_SUITE_P(
    Fields, UserRecordRefusalTest,
    ::testing::Values(RefusalCase{"NameCR", 0, "Ze\rd", ERR_BAD_PARAMETER},
                      RefusalCase{"NameLF", 0, "Ze\nd", ERR_BAD_PARAMETER},
                      RefusalCase{"NameColon", 0, "Ze:d", ERR_USER_RECORD_INVALID},
                      RefusalCase{"PasswordCR", 1, "pw\r", ERR_BAD_PARAMETER},
                      RefusalCase{"PasswordLF", 1, "pw\nroot::0:0:::", ERR_BAD_PARAMETER},
                      RefusalCase{"DescriptionCR", 2, "a\rb", ERR_BAD_PARAMETER},
                      RefusalCase{"DescriptionLF", 2, "a\nevil::0:0::/:/bin/sh", ERR_BAD_PARAMETER},
                      RefusalCase{"HomeCR", 3, "/home\r", ERR_BAD_PARAMETER},
                      RefusalCase{"HomeLF", 3, "/home\nx", ERR_BAD_PARAMETER},
                      RefusalCase{"HomeColon", 3, "/home:/bin/sh", ERR_BAD_PARAMETER},
                      RefusalCase{"ShellCR", 4, "/bin/sh\r", ERR_BAD_PARAMETER},
                      RefusalCase{"ShellLF", 4, "/bin/sh\nx", ERR_BAD_PARAMETER},
                      RefusalCase{"ShellColon", 4, "/bin/sh:x", ERR_BAD_PARAMETER},
                      RefusalCase{"EmailCR", 5, "z@example.com\r", ERR_BAD_PARAMETER},
                      RefusalCase{"EmailLF", 5, "z@example.com\nroot=\"x\"", ERR_BAD_PARAMETER},
                      RefusalCase{"EmailColon", 5, "z:x@example.com", ERR_BAD_PARAMETER},
                      RefusalCase{"EmailQuote", 5, "z\"@example.com", ERR_BAD_PARAMETER}),
    tavo::testing::CaseName<RefusalCase>);

TEST_F(UserRecordTest, ColonsWhereTheFieldIsEncodedOrEncrypted) {
  const tavo::UserPtr user = MakeUser("Zed", "p:w;d", 1040, 100, "a:b;c:", "", "", 0, "");
  ASSERT_EQ(SetNew(user.get()), 0) << std::hex << TLIBErrGet();
  // "a:b;c:" is stored as "a;,b;;c;," and read back decoded.
  EXPECT_EQ(Name("ZED"), "Zed:x:1040:100:a;,b;;c;,:/nonexist:/bin/csh");
  const std::string crypted = Fields(*Shadow("ZED"))[1];
  // A password with ':' and ';' is accepted, because only its crypt string and hashes are stored.
  EXPECT_EQ(Md5Encrypt("p:w;d", crypted.c_str()), crypted);
  EXPECT_EQ(Fields(*Smb("ZED"))[3], NtHex("p:w;d"));
  const tavo::UserPtr got = Get("ZED");
  ASSERT_NE(got, nullptr);
  EXPECT_STREQ(got->szGecos, "a:b;c:");
}

TEST_F(UserRecordTest, NoPasswordOrHashReachesTheLog) {
  const char *secret = "S3cret-Passw0rd";
  AddUser("Alice", secret, 1030);
  // The ':' in the home directory makes this update fail before any hashing.
  const tavo::UserPtr bad = MakeUser("Alice", secret, 1030, 100, "", "/h:x");
  EXPECT_EQ(Update("ALICE", bad.get()), -1);
  WriteFile(kSettings, "eth0_mtu=\"1500\"\n");  // the hash fails and is logged
  const tavo::UserPtr other = MakeUser("Alice", "An0ther-Secret", 1030);
  EXPECT_EQ(Update("ALICE", other.get()), -1);
  const std::string crypted = Fields(*Shadow("ALICE"))[1];
  const std::vector<std::string> smb = Fields(*Smb("ALICE"));
  // The hash failure must have been logged, so the absence checks below look at a log that the
  // failing calls did write to.
  ASSERT_TRUE(tavo::testing::SyslogHas("UserDBLmHashHex failed"));
  // Neither password text, the stored crypt string, nor either hash may appear in the log.
  for (const std::string &secret_text :
       {std::string(secret), std::string("An0ther-Secret"), crypted, smb[2], smb[3]}) {
    EXPECT_FALSE(tavo::testing::SyslogHas(secret_text)) << secret_text;
  }
}

// ---- Delete ---------------------------------------------------------------------------

struct DeleteCase {
  const char *name;
  // Text written to the factory defaults before the user is added.
  const char *defaults;  // "/etc.defaults/tavoinfo.conf"
  int32_t uid;
  // True when deletion must fail with ERR_USER_PROTECTED.
  bool protected_account;
};

class UserDeleteTest : public UserRecordTest, public ::testing::WithParamInterface<DeleteCase> {};

TEST_P(UserDeleteTest, ProtectsSystemAdminAndGuestAccounts) {
  const DeleteCase &c = GetParam();
  // Written per case, because guest support read from this file decides whether uid 1025 is
  // protected.
  WriteFile(kDefaults, c.defaults);
  AddUser("someone", "pw", c.uid, "s@example.com");
  const auto before = Snapshot();
  if (c.protected_account) {
    EXPECT_EQ(TAVOUserDBDelete(&db_, "SOMEONE"), -1);
    EXPECT_EQ(TLIBErrGet(), ERR_USER_PROTECTED);
    EXPECT_EQ(Snapshot(), before);
  } else {
    ASSERT_EQ(TAVOUserDBDelete(&db_, "SOMEONE"), 0) << std::hex << TLIBErrGet();
    EXPECT_FALSE(Name("SOMEONE").has_value());
    EXPECT_FALSE(Shadow("SOMEONE").has_value());
    EXPECT_FALSE(Smb("SOMEONE").has_value());
    EXPECT_FALSE(Mail("SOMEONE").has_value());
    // A successful delete also removes the user's uid key.
    EXPECT_TRUE(RecordsUnder(db_.pPWDUID, tavo::UidKey(c.uid)).empty());
  }
}

// Defaults without a guestsupport line, which leaves guest support on.
const char *kPlainDefaults = "unique=\"tavonix_powerpc_k53g+_1hd\"\n";
const char *kNoGuest = "unique=\"tavonix_powerpc_k53g+_1hd\"\nguestsupport=\"no\"\n";

// Uids 0, 1000 and 1024 are protected whatever the defaults say. Uid 1025 is protected only while
// guest support is on, and 1026 can be deleted.
INSTANTIATE_TEST_SUITE_P(Uids, UserDeleteTest,
                         ::testing::Values(DeleteCase{"Root", kPlainDefaults, 0, true},
                                           DeleteCase{"System", kPlainDefaults, 1000, true},
                                           DeleteCase{"Admin", kPlainDefaults, 1024, true},
                                           DeleteCase{"GuestSupported", kPlainDefaults, 1025, true},
                                           DeleteCase{"GuestNotSupported", kNoGuest, 1025, false},
                                           DeleteCase{"AdminWithoutGuest", kNoGuest, 1024, true},
                                           DeleteCase{"User", kPlainDefaults, 1026, false}),
                         tavo::testing::CaseName<DeleteCase>);

TEST_F(UserRecordTest, DeletingOneOfTwoUsersWithOneUidRemovesTheUidKeyOfBoth) {
  AddUser("Carol", "pw", 2000);
  AddUser("Dave", "pw", 2000);
  // Two users sharing uid 2000 are both listed under one uid key, CAROL before DAVE.
  EXPECT_EQ(RecordsUnder(db_.pPWDUID, "002000"), (std::vector<std::string>{"CAROL", "DAVE"}));
  ASSERT_EQ(TAVOUserDBDelete(&db_, "CAROL"), 0);
  // Deleting Carol clears the whole 002000 key, DAVE included, while Dave's name and shadow
  // records stay.
  EXPECT_TRUE(RecordsUnder(db_.pPWDUID, "002000").empty());
  EXPECT_FALSE(Name("CAROL").has_value());
  EXPECT_TRUE(Name("DAVE").has_value());
  EXPECT_TRUE(Shadow("DAVE").has_value());
}

TEST_F(UserRecordTest, DeleteOfUnknownAndDomainUsers) {
  EXPECT_EQ(TAVOUserDBDelete(&db_, "GHOST"), -1);
  EXPECT_EQ(TLIBErrGet(), ERR_USER_NOT_FOUND);
  // A domain name with a backslash, written straight into the name store.
  ASSERT_EQ(tavo::SetRecord(db_.pPWDName, "DOM\\BOB", "DOM\\bob:x:-1:-1:::"), 0);
  // Cleared so that the 0 below shows that deleting a domain user sets no error code while
  // returning -1 and keeping the record.
  TLIBErrSetCode(0);
  EXPECT_EQ(TAVOUserDBDelete(&db_, "DOM\\BOB"), -1);
  EXPECT_EQ(TLIBErrGet(), 0);
  EXPECT_TRUE(Name("DOM\\BOB").has_value());
}

// ---- Get and existence -------------------------------------------------------------------

TEST_F(UserRecordTest, GetsDomainUsersAndRefusesBrokenRecords) {
  // A domain user needs no shadow line. Its empty password, uid -1, expiry -1 and TAVO_USER_DOMAIN
  // type come from this name record alone.
  ASSERT_EQ(tavo::SetRecord(db_.pPWDName, "DOM\\BOB", "DOM\\bob:x:-1:-1:::"), 0);
  const tavo::UserPtr bob = Get("DOM\\BOB");
  ASSERT_NE(bob, nullptr) << std::hex << TLIBErrGet();
  EXPECT_STREQ(bob->szName, "DOM\\bob");
  EXPECT_STREQ(bob->szPasswd, "");
  EXPECT_EQ(bob->uid, -1);
  EXPECT_EQ(bob->expire, -1);
  EXPECT_STREQ(bob->szEmail, "");
  EXPECT_EQ(bob->type, static_cast<uint32_t>(TAVO_USER_DOMAIN));

  EXPECT_EQ(Get("GHOST"), nullptr);
  EXPECT_EQ(TLIBErrGet(), ERR_USER_NOT_FOUND);
  // A name line with too few fields fails with ERR_BAD_FORMAT.
  ASSERT_EQ(tavo::SetRecord(db_.pPWDName, "BROKEN", "broken:x:1:2"), 0);
  EXPECT_EQ(Get("BROKEN"), nullptr);
  EXPECT_EQ(TLIBErrGet(), ERR_BAD_FORMAT);
  // A local user needs its shadow line.
  ASSERT_EQ(tavo::SetRecord(db_.pPWDName, "NOSHADOW", "noshadow:x:1050:100::/h:/s"), 0);
  EXPECT_EQ(Get("NOSHADOW"), nullptr);
}

TEST_F(UserRecordTest, GetReusesTheCallersBlock) {
  AddUser("Alice", "pw", 1030, "a@example.com");
  AddUser("Bob", "pw", 1031);
  TAVOUSER *user = nullptr;
  ASSERT_EQ(TAVOUserDBGet(&db_, "ALICE", &user), 0);
  // A second get into the same block overwrites it completely: Alice's address does not survive
  // into Bob's empty one.
  ASSERT_EQ(TAVOUserDBGet(&db_, "BOB", &user), 0);
  EXPECT_STREQ(user->szName, "Bob");
  EXPECT_STREQ(user->szEmail, "");
  EXPECT_EQ(user->uid, 1031);
  std::free(user);
}

TEST_F(UserRecordTest, CheckExistsGivesTheStoredName) {
  AddUser("Alice", "pw", 1030);
  char out[16];
  // Given the key length with or without the NUL, the call returns 1 for an existing user, and
  // copies the stored name when a buffer is given.
  EXPECT_EQ(TAVOUserDBCheckExists(&db_, "ALICE", 5, nullptr, 0), 1);
  EXPECT_EQ(TAVOUserDBCheckExists(&db_, "ALICE", 5, out, sizeof out), 1);
  EXPECT_STREQ(out, "Alice");
  EXPECT_EQ(TAVOUserDBCheckExists(&db_, "ALICE", 6, out, sizeof out), 1);  // the NUL counted
  TLIBErrSetCode(0);
  // Five bytes cannot hold "Alice" and its NUL, so the call returns 0.
  EXPECT_EQ(TAVOUserDBCheckExists(&db_, "ALICE", 5, out, 5), 0);  // no room for the NUL
  EXPECT_EQ(TAVOUserDBCheckExists(&db_, "GHOST", 5, nullptr, 0), 0);
  EXPECT_EQ(TLIBErrGet(), ERR_USER_NOT_FOUND);
  // A record with no fields still counts as existing, but asking for its stored name fails with
  // ERR_BAD_FORMAT.
  ASSERT_EQ(tavo::SetRecord(db_.pPWDName, "BROKEN", "broken"), 0);
  EXPECT_EQ(TAVOUserDBCheckExists(&db_, "BROKEN", 6, nullptr, 0), 1);
  EXPECT_EQ(TAVOUserDBCheckExists(&db_, "BROKEN", 6, out, sizeof out), 0);
  EXPECT_EQ(TLIBErrGet(), ERR_BAD_FORMAT);
}

// ---- Valid-user lists on an open database ----------------------------------------------------

TEST_F(UserRecordTest, ValidUserListKeepsExistingNamesAsStoredInOrder) {
  AddUser("Alice", "pw", 1030);
  AddUser("Bob", "pw", 1031);
  char *buf = nullptr;
  int cap = 0;
  // The empty entry, "nobody" in any case, the unknown ghost and later repeats (matched regardless
  // of case) are dropped. Each kept name appears in its stored case, in the order of first
  // mention. The buffer and its capacity are reused by later calls and freed once.
  ASSERT_EQ(TAVOUserGetValidUserList2("bob,,nobody,NoBody,ghost,alice,BOB,Alice", &buf, &cap, nullptr, &db_),
            0);
  EXPECT_STREQ(buf, "Bob,Alice");
  // When nothing is left, or the input is empty, the result is an empty string rather than an
  // error.
  ASSERT_EQ(TAVOUserGetValidUserList2("nobody,ghost", &buf, &cap, nullptr, &db_), 0);
  EXPECT_STREQ(buf, "");
  ASSERT_EQ(TAVOUserGetValidUserList2("", &buf, &cap, nullptr, &db_), 0);
  EXPECT_STREQ(buf, "");
  std::free(buf);
}

TEST_F(UserRecordTest, ValidUserListGroupsNeedAGroupDatabase) {
  AddUser("Alice", "pw", 1030);
  char *buf = nullptr;
  int cap = 0;
  // A "@group" entry with no group database given fails the whole call with ERR_BAD_FORMAT.
  EXPECT_EQ(TAVOUserGetValidUserList2("alice,@staff", &buf, &cap, nullptr, &db_), -1);
  EXPECT_EQ(TLIBErrGet(), ERR_BAD_FORMAT);
  // "@group" entries are looked up in the group database and kept in the
  // case stored there; unknown groups and repeats go.
  WriteFile("/etc/group", "#$_@GID__INDEX@_$65537$\nStaff:x:65536:\n");
  WriteFile("/etc/group_desc", "");
  const tavo::GroupDbPtr groups(TAVOGroupDBOpen());
  ASSERT_NE(groups, nullptr) << std::hex << TLIBErrGet();
  // "@staff" becomes "@Staff" as stored, and "@ghost" and the repeated "@STAFF" are dropped.
  ASSERT_EQ(TAVOUserGetValidUserList2("alice,@staff,@ghost,@STAFF", &buf, &cap, groups.get(), &db_), 0);
  EXPECT_STREQ(buf, "Alice,@Staff");
  std::free(buf);
}

// ---- Guest support -------------------------------------------------------------------------

struct GuestCase {
  const char *name;
  const char *defaults;  // null: no file
  int supported;
};

class GuestSupportTest : public ::testing::TestWithParam<GuestCase> {};

// Only the value no, quoted or not, turns guest support off; "NO", "yes", a missing key and a
// missing file all give 1.
TEST_P(GuestSupportTest, IsOffOnlyForExactlyNo) {
  const GuestCase &c = GetParam();
  if (c.defaults != nullptr) {
    WriteFile(kDefaults, c.defaults);
  } else {
    ASSERT_EQ(std::remove(kDefaults), 0);
  }
  EXPECT_EQ(TAVOGuestSupportGet(), c.supported);
  // Read once: a later change of the file is not seen by this process.
  WriteFile(kDefaults, c.supported == 1 ? "guestsupport=\"no\"\n" : "guestsupport=\"yes\"\n");
  EXPECT_EQ(TAVOGuestSupportGet(), c.supported);
}

INSTANTIATE_TEST_SUITE_P(Settings, GuestSupportTest,
                         ::testing::Values(GuestCase{"No", "guestsupport=\"no\"\n", 0},
                                           GuestCase{"NoUnquoted", "guestsupport=no\n", 0},
                                           GuestCase{"Yes", "guestsupport=\"yes\"\n", 1},
                                           GuestCase{"UpperCaseNo", "guestsupport=\"NO\"\n", 1},
                                           GuestCase{"Missing", "unique=\"x\"\n", 1},
                                           GuestCase{"NoFile", nullptr, 1}),
                         tavo::testing::CaseName<GuestCase>);

// ---- Operations that open the database themselves ------------------------------------------

// The unit's text files with system accounts, admin, guest and two users;
// the cache is built from them at the first open.
class UserLookupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetCodePage();
    // Root and daemon have uids below 1024, so enumeration leaves them out. Alice's description is
    // stored encoded, and her shadow line carries an expiry.
    WriteFile("/etc/passwd",
              "root:x:0:0:root:/root:/bin/sh\n"
              "daemon:x:1:1::/:/bin/false\n"
              "admin:x:1024:100:System default user:/root:/bin/sh\n"
              "guest:x:1025:100:Guest:/nonexist:/bin/false\n"
              "alice:x:1030:100:Alice;, A.:/home/alice:/bin/sh\n"
              "bob:x:2000:100::/nonexist:/bin/csh\n");
    WriteFile("/etc/shadow",
              "root:*:19000:0:99999:7:::\n"
              "daemon:*:19000:0:99999:7:::\n"
              "admin:$1$abcdefgh$0123456789abcdefghijkl:19000:0:99999:7:::\n"
              "guest::19000:0:99999:7:::\n"
              "alice:$1$ABCDEFGH$0123456789abcdefghijkl:19000:0:99999:7::20500:\n"
              "bob:$1$bbbbbbbb$0123456789abcdefghijkl:19000:0:99999:7:::\n",
              0600);
    WriteFile("/etc/mail", "# record user email\nalice=\"alice@example.com\"\n");
    // An empty smbpasswd file, so the cache is built from these files alone.
    WriteFile("/usr/tavo/etc/private/smbpasswd", "", 0600);
    TLIBErrSetCode(0);
  }
  // The names TAVOUserEnum appends with mask, or the error code.
  std::vector<std::string> Enum(int mask, int *count) {
    TLIBSZLIST *list = PtlTLIBSzListAlloc(0);
    std::vector<std::string> names;
    *count = TAVOUserEnum(&list, mask);
    for (uint32_t i = 0; list != nullptr && i < list->count; ++i)
      names.emplace_back(SzTLIBSzListGet(list, i));
    TLIBSzListFree(list);
    return names;
  }
  // The password-file lock is free again.
  void ExpectLockReleased() {
    ASSERT_EQ(TLIBFileLock(TLIB_LOCK_PASSWD | TLIB_LOCK_EXCLUSIVE_NB, 0), 0);
    EXPECT_EQ(TLIBFileUnlock(TLIB_LOCK_PASSWD), 0);
  }
};

TEST_F(UserLookupTest, EnumListsLocalUsersWithoutSystemAccounts) {
  int count = 0;
  // Root and daemon are left out, and the names come in case-insensitive order (the domain test
  // puts CORP\carol between bob and guest).
  EXPECT_EQ(Enum(TAVO_USER_ENUM_LOCAL, &count), (std::vector<std::string>{"admin", "alice", "bob", "guest"}));
  EXPECT_EQ(count, 4);
  ExpectLockReleased();
  // Appended after what the list holds.
  TLIBSZLIST *list = PtlTLIBSzListAlloc(0);
  ASSERT_GE(TLIBSzListPush(&list, "first"), 0);
  EXPECT_EQ(TAVOUserEnum(&list, TAVO_USER_ENUM_LOCAL), 4);
  ASSERT_EQ(list->count, 5u);
  EXPECT_STREQ(SzTLIBSzListGet(list, 0), "first");
  EXPECT_STREQ(SzTLIBSzListGet(list, 1), "admin");
  TLIBSzListFree(list);
}

TEST_F(UserLookupTest, EnumLeavesTheGuestOutWhereItIsNotSupported) {
  WriteFile(kDefaults, "guestsupport=\"no\"\n");
  int count = 0;
  // With guest support off the guest account is not listed, and the count drops to 3.
  EXPECT_EQ(Enum(TAVO_USER_ENUM_LOCAL, &count), (std::vector<std::string>{"admin", "alice", "bob"}));
  EXPECT_EQ(count, 3);
}

TEST_F(UserLookupTest, EnumSelectsDomainUsersByKind) {
  tavo::testing::InstallDomainTools();
  tavo::testing::SetDomainJoined(true);
  tavo::testing::SetDomainUsers("CORP\\carol:\n");
  WriteFile("/usr/tavo/etc/smb.conf", "[global]\nworkgroup = CORP\nsecurity = domain\n");
  int count = 0;
  // The domain kind alone gives only the domain user, and both kinds give all five names.
  EXPECT_EQ(Enum(TAVO_USER_ENUM_DOMAIN, &count), std::vector<std::string>{"CORP\\carol"});
  EXPECT_EQ(count, 1);
  EXPECT_EQ(Enum(TAVO_USER_ENUM_LOCAL | TAVO_USER_ENUM_DOMAIN, &count),
            (std::vector<std::string>{"admin", "alice", "bob", "CORP\\carol", "guest"}));
  EXPECT_EQ(count, 5);
}

// The domain users that shares refer to: user_ops_domain_sim_test.
TEST_F(UserLookupTest, EnumRefusesMasksWithoutAKind) {
  // Masks 0, 8 and 16 carry neither kind: each returns -1 with ERR_BAD_PARAMETER, appends nothing,
  // and leaves the lock free.
  for (int mask : {0, 8, 16}) {
    SCOPED_TRACE(mask);
    int count = 0;
    TLIBErrSetCode(0);
    EXPECT_TRUE(Enum(mask, &count).empty());
    EXPECT_EQ(count, -1);
    EXPECT_EQ(TLIBErrGet(), ERR_BAD_PARAMETER);
  }
  ExpectLockReleased();
}

TEST_F(UserLookupTest, GetByUidReadsTheWholeUser) {
  TAVOUSER *user = nullptr;
  // The uid lookup gathers every store: the description is decoded from ";,", the expiry 20500
  // comes from the shadow line, and the address from /etc/mail.
  ASSERT_EQ(TAVOUserGetByUid(1030, &user), 0) << std::hex << TLIBErrGet();
  const tavo::UserPtr own = tavo::OwnMalloc(user);
  EXPECT_STREQ(user->szName, "alice");
  EXPECT_STREQ(user->szPasswd, "$1$ABCDEFGH$0123456789abcdefghijkl");
  EXPECT_EQ(user->uid, 1030);
  EXPECT_EQ(user->gid, 100);
  EXPECT_STREQ(user->szGecos, "Alice: A.");
  EXPECT_STREQ(user->szHomeDir, "/home/alice");
  EXPECT_STREQ(user->szShell, "/bin/sh");
  EXPECT_EQ(user->expire, 20500);
  EXPECT_STREQ(user->szEmail, "alice@example.com");
  ExpectLockReleased();

  TAVOUSER *none = nullptr;
  // An unknown uid gives -1 with ERR_USER_NOT_FOUND; the block is freed anyway, since the call may
  // have allocated it.
  EXPECT_EQ(TAVOUserGetByUid(4242, &none), -1);
  EXPECT_EQ(TLIBErrGet(), ERR_USER_NOT_FOUND);
  std::free(none);
  ExpectLockReleased();
}

TEST_F(UserLookupTest, ValidUserListFromAnArrayOpensTheDatabase) {
  // A null-terminated array. "BOB" yields the stored "bob", the empty string, nobody and ghost are
  // dropped, and the later "Alice" and "bob" are repeats, so the result is "bob,alice".
  const char *const names[] = {"BOB", "", "alice", "nobody", "ghost", "Alice", "bob", nullptr};
  char *buf = nullptr;
  int cap = 0;
  ASSERT_EQ(TAVOUserGetValidUserList(names, &buf, &cap), 0) << std::hex << TLIBErrGet();
  EXPECT_STREQ(buf, "bob,alice");
  // Without a group database, a group entry fails the list.
  const char *const with_group[] = {"alice", "@users", nullptr};
  // The array form opens no group database, so "@users" fails the list with ERR_BAD_FORMAT.
  EXPECT_EQ(TAVOUserGetValidUserList(with_group, &buf, &cap), -1);
  EXPECT_EQ(TLIBErrGet(), ERR_BAD_FORMAT);
  std::free(buf);
}

}  // namespace

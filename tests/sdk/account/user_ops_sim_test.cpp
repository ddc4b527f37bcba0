// The public user operations that read users and replace passwords, and the
// account counts, on a unit's account files.
#include <gtest/gtest.h>

#include <sys/time.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "account/user_files_support.h"
#include "support/files.h"
#include "tavosdk/account.h"
#include "tavosdk/hash.h"

namespace {

using tavo::testing::Fields;
using tavo::testing::LinesByName;
using tavo::testing::ReadFile;
using tavo::testing::UserFields;
using tavo::testing::WriteFile;

// Factory settings file; the available-account test appends a maxaccounts line to its original
// text for each case.
constexpr const char *kDefaults = "/etc.defaults/tavoinfo.conf";

// Owns the user block that TAVOUserGet fills in, and releases it with std::free when the scope
// ends, so an ASSERT that returns early still frees it. If the call never set the pointer, it
// stays null and std::free does nothing.
struct UserBlock {
  TAVOUSER *user = nullptr;
  ~UserBlock() { std::free(user); }
};

// alice and bob, set through the library.
void TwoUsers() {
  // Resets the account files before the library adds alice and Bob. Both are set with uid -1, so
  // the library picks their uids, and alice also has gid -1. SetUsers returns "" only when every
  // user was set.
  tavo::testing::WriteAccountFiles();
  ASSERT_EQ(tavo::testing::SetUsers({{"alice", "alice-pw", -1, -1, "Alice A", "", "", 0, "a@example.com"},
                                     {"Bob", "bob-pw", -1, 100, "", "", "", 0, ""}}),
            "");
}

// The text files that passwords reach.
std::string PasswordFiles() {
  // The "--" line between the two files keeps them apart in one string, so a single comparison
  // catches a change in either file.
  return ReadFile(tavo::testing::kShadowFile) + "--\n" + ReadFile(tavo::testing::kSmbPasswdFile);
}

TEST(UserOpsGet, ReadsAUserInAnyLetterCase) {
  TwoUsers();
  // Read before the loop: the szPasswd that TAVOUserGet returns must equal field 1 of alice's
  // shadow line, the stored crypt string.
  const std::map<std::string, std::string> shadow = LinesByName(tavo::testing::kShadowFile);
  for (const char *name : {"alice", "ALICE", "aLiCe"}) {
    SCOPED_TRACE(name);
    UserBlock b;
    // On failure ErrText adds the library's error to the message; the three spellings must all
    // find the record stored as "alice".
    ASSERT_EQ(TAVOUserGet(name, &b.user), 0) << tavo::testing::ErrText();
    EXPECT_STREQ(b.user->szName, "alice");
    // The library chose 1024 for alice's uid -1, and turned her gid -1 into 100.
    EXPECT_EQ(b.user->uid, 1024);
    EXPECT_EQ(b.user->gid, 100);
    EXPECT_STREQ(b.user->szGecos, "Alice A");
    EXPECT_STREQ(b.user->szEmail, "a@example.com");
    EXPECT_EQ(b.user->type, static_cast<uint32_t>(TAVO_USER_LOCAL));
    EXPECT_EQ(std::string(b.user->szPasswd), Fields(shadow.at("alice"))[1]);
  }
  // Each bad call returns -1 and leaves a distinct code: an unknown name gives ERR_USER_NOT_FOUND,
  // and a null name or null out pointer gives ERR_BAD_PARAMETER.
  UserBlock b;
  EXPECT_EQ(TAVOUserGet("carol", &b.user), -1);
  EXPECT_EQ(TLIBErrGet(), ERR_USER_NOT_FOUND);
  EXPECT_EQ(TAVOUserGet(nullptr, &b.user), -1);
  EXPECT_EQ(TLIBErrGet(), ERR_BAD_PARAMETER);
  EXPECT_EQ(TAVOUserGet("alice", nullptr), -1);
  EXPECT_EQ(TLIBErrGet(), ERR_BAD_PARAMETER);
}

TEST(UserOpsGet, SambaHashesNeedBuffersOfExactly33Bytes) {
  TwoUsers();
  // The smbpasswd record is keyed "Bob" as set; field 2 is the LM hash and field 3 the NT hash.
  const std::vector<std::string> smb = Fields(LinesByName(tavo::testing::kSmbPasswdFile).at("Bob"));
  char lm_want[TAVO_HASH_HEX_SIZE], nt_want[TAVO_HASH_HEX_SIZE];
  // The expected hex comes from the library's own hash functions and is first checked against the
  // file. A later mismatch then points at TAVOUserGetSmbPasswd, not at the stored record.
  ASSERT_EQ(UserDBLmHashHex("bob-pw", lm_want), 0);
  ASSERT_EQ(UserDBNtHashHex("bob-pw", nt_want), 0);
  ASSERT_EQ(smb[2], lm_want);
  ASSERT_EQ(smb[3], nt_want);

  struct Sizes {
    int lm, nt, result;
  };
  // Only 33 for both buffers succeeds. Going one byte below or above on either side, or on both,
  // returns -1.
  for (const Sizes s : {Sizes{33, 33, 0}, Sizes{32, 33, -1}, Sizes{33, 32, -1}, Sizes{34, 33, -1},
                        Sizes{33, 34, -1}, Sizes{34, 34, -1}}) {
    SCOPED_TRACE(std::to_string(s.lm) + "/" + std::to_string(s.nt));
    // Forty bytes make every size tried a real buffer size. The "untouched" text shows that a
    // refused call wrote nothing.
    char lm[40] = "untouched", nt[40] = "untouched";
    // Asked as "bob" while the record holds "Bob", so the lookup ignores case here too.
    ASSERT_EQ(TAVOUserGetSmbPasswd("bob", lm, s.lm, nt, s.nt), s.result);
    if (s.result == 0) {
      EXPECT_STREQ(lm, lm_want);
      EXPECT_STREQ(nt, nt_want);
    } else {
      EXPECT_EQ(TLIBErrGet(), ERR_BAD_PARAMETER);
      EXPECT_STREQ(lm, "untouched");
    }
  }
  // An unknown name fails with ERR_USER_NOT_FOUND even when both buffer sizes are right.
  char lm[33], nt[33];
  EXPECT_EQ(TAVOUserGetSmbPasswd("carol", lm, 33, nt, 33), -1);
  EXPECT_EQ(TLIBErrGet(), ERR_USER_NOT_FOUND);
}

TEST(UserOpsSetPasswd, CarriesAPasswordToAnotherAccountAndKeepsItsLastChangeTime) {
  TwoUsers();
  // bob's record with a last-change time of its own, to see it kept.
  std::map<std::string, std::string> smb = LinesByName(tavo::testing::kSmbPasswdFile);
  std::vector<std::string> f = Fields(smb.at("Bob"));
  const std::string old_bob = smb.at("Bob");
  std::string text = ReadFile(tavo::testing::kSmbPasswdFile);
  // Fields 0 to 4 (name, uid, LM, NT, flags) are kept, and field 5 becomes LCT-00000001. The
  // trailing ':' keeps the empty last field. After the call, this marker tells a kept change time
  // from a new one.
  const std::string new_bob = f[0] + ":" + f[1] + ":" + f[2] + ":" + f[3] + ":" + f[4] + ":LCT-00000001:";
  text.replace(text.find(old_bob), old_bob.size(), new_bob);
  WriteFile(tavo::testing::kSmbPasswdFile, text, 0600);
  // A modification time of its own, so that the cache sees the file changed.
  const struct timeval times[2] = {{1000000, 0}, {1000000, 0}};
  // Both access and modification times are set to 1000000 seconds.
  ASSERT_EQ(utimes(tavo::testing::kSmbPasswdFile, times), 0);

  // Alice's stored crypt string and her two hashes become the new password for bob.
  UserBlock alice;
  ASSERT_EQ(TAVOUserGet("alice", &alice.user), 0);
  char lm[33], nt[33];
  ASSERT_EQ(TAVOUserGetSmbPasswd("alice", lm, 33, nt, 33), 0);
  UserBlock bob;
  ASSERT_EQ(TAVOUserGet("bob", &bob.user), 0);
  // Bob's shadow line before the change; its field 2, the day of the last change, is compared
  // afterwards.
  const std::string shadow_before = LinesByName(tavo::testing::kShadowFile).at("Bob");

  // Parallel one-entry arrays: entry i of each array belongs to users[i], and the last argument is
  // how many entries to read.
  TAVOUSER *users[] = {bob.user};
  const char *passwords[] = {alice.user->szPasswd};
  const char *lms[] = {lm};
  const char *nts[] = {nt};
  ASSERT_EQ(TAVOUserSetPasswd(users, passwords, lms, nts, 1), 0) << tavo::testing::ErrText();

  const std::vector<std::string> shadow = Fields(LinesByName(tavo::testing::kShadowFile).at("Bob"));
  EXPECT_EQ(shadow[1], alice.user->szPasswd);
  EXPECT_EQ(shadow[2], Fields(shadow_before)[2]);  // the day of the last change stays
  const std::vector<std::string> smb_after = Fields(LinesByName(tavo::testing::kSmbPasswdFile).at("Bob"));
  // Field 1, the uid, stays; only the hashes change.
  EXPECT_EQ(smb_after[1], f[1]);
  EXPECT_EQ(smb_after[2], lm);
  EXPECT_EQ(smb_after[3], nt);
  EXPECT_EQ(smb_after[5], "LCT-00000001");
  // alice is untouched and the cache agrees with the files.
  UserBlock again;
  ASSERT_EQ(TAVOUserGet("bob", &again.user), 0);
  EXPECT_STREQ(again.user->szPasswd, alice.user->szPasswd);
  // CacheMatchesFiles is called while PasswdLock holds the password-file lock, and returns "" when
  // the cache and text files agree.
  tavo::testing::PasswdLock lock;
  EXPECT_EQ(tavo::testing::CacheMatchesFiles(), "");
}

TEST(UserOpsSetPasswd, NothingToChangeChangesNothing) {
  // Count 0 opens nothing: it works even where there is no user database.
  EXPECT_EQ(TAVOUserSetPasswd(nullptr, nullptr, nullptr, nullptr, 0), -1);
  EXPECT_EQ(TLIBErrGet(), ERR_BAD_PARAMETER);
  // One-entry arrays holding nulls: with count 0 no entry is read and the call returns 0; count -1
  // is refused.
  TAVOUSER *none[1] = {nullptr};
  const char *texts[1] = {nullptr};
  EXPECT_EQ(TAVOUserSetPasswd(none, texts, texts, texts, 0), 0);
  EXPECT_EQ(TAVOUserSetPasswd(none, texts, texts, texts, -1), -1);
  EXPECT_EQ(TLIBErrGet(), ERR_BAD_PARAMETER);

  TwoUsers();
  // ghost has a passwd line but no shadow record.
  std::string passwd = ReadFile(tavo::testing::kPasswdFile);
  // The appended line has no matching shadow line.
  WriteFile(tavo::testing::kPasswdFile, passwd + "ghost:x:1500:100::/nonexist:/bin/csh\n");
  // Taken once: after each refused case, both password files must still equal this text.
  const std::string before = PasswordFiles();
  // Two recognizable 32-character hash texts, so any write of them would show in the files.
  const std::string lm(32, 'A'), nt(32, 'B');
  struct Case {
    const char *name;
    const char *password;
  };
  // Four cases fail: ghost has no shadow record, carol does not exist, one password holds a ':',
  // and one holds a line break followed by the start of another record. Each must return -1 and
  // change neither file.
  for (const Case c : {Case{"ghost", "$1$abcdefgh$0123456789012345678901"}, Case{"carol", "$1$x$y"},
                       Case{"alice", "$1$abc:def$0123456789012345678901"}, Case{"alice", "pw\nroot::0:"}}) {
    SCOPED_TRACE(c.name);
    TAVOUSER *user = nullptr;
    // The record's own password is "" and uid and gid are 0; TAVOUserSetPasswd takes the password
    // from the separate arrays.
    ASSERT_EQ(TAVOUserAlloc(&user, c.name, "", 0, 0, nullptr, nullptr, nullptr, 0, nullptr), 0);
    TAVOUSER *users[] = {user};
    const char *passwords[] = {c.password};
    const char *lms[] = {lm.c_str()};
    const char *nts[] = {nt.c_str()};
    EXPECT_EQ(TAVOUserSetPasswd(users, passwords, lms, nts, 1), -1);
    std::free(user);
    EXPECT_EQ(PasswordFiles(), before);
  }
}

// The accounts the unit counts: alice, Bob and nobody (uid 65534); root
// and the uids below 1024 are system accounts.
constexpr int kAccounts = 3;

TEST(UserOpsCount, CountsUsersOfTheKindsAsked) {
  TwoUsers();
  EXPECT_EQ(TAVOUserTotalNum(TAVO_USER_ENUM_LOCAL), kAccounts);
  // Adding the domain kind leaves the count at 3, since no domain users exist. Asking for domain
  // users alone gives 0.
  EXPECT_EQ(TAVOUserTotalNum(TAVO_USER_ENUM_LOCAL | TAVO_USER_ENUM_DOMAIN), kAccounts);
  EXPECT_EQ(TAVOUserTotalNum(TAVO_USER_ENUM_DOMAIN), 0);
  // A mask with no kind, or with TAVO_USER_ENUM_DOMAIN_IN_USE alone, returns -1 with
  // ERR_BAD_PARAMETER.
  EXPECT_EQ(TAVOUserTotalNum(0), -1);
  EXPECT_EQ(TLIBErrGet(), ERR_BAD_PARAMETER);
  EXPECT_EQ(TAVOUserTotalNum(TAVO_USER_ENUM_DOMAIN_IN_USE), -1);
  EXPECT_EQ(TLIBErrGet(), ERR_BAD_PARAMETER);
}

TEST(UserOpsCount, AvailableAccountsAreTheLimitLessTheUsers) {
  TwoUsers();
  // Each case writes the original text plus its own line, so lines from earlier cases never pile
  // up.
  const std::string factory = ReadFile(kDefaults);
  struct Case {
    const char *line;  // added to the factory settings
    int result;
  };
  // A limit below the accounts there are leaves none, never a negative count.
  for (const Case c : {Case{"maxaccounts=\"5\"\n", 5 - kAccounts}, Case{"maxaccounts=\"3\"\n", 0},
                       Case{"maxaccounts=\"1\"\n", 0}, Case{"maxaccounts=\"\"\n", 0}, Case{"", 0},
                       Case{"maxaccounts=\"many\"\n", -1}}) {
    SCOPED_TRACE(c.line);
    WriteFile(kDefaults, factory + c.line);
    EXPECT_EQ(TAVOUserGetAvailableNum(), c.result);
  }
}

}  // namespace

// User records without a unit: the user block's layout and its reuse, the
// passwd line and the splitting of passwd and shadow lines, the name rules,
// and the choice of a free uid on stores in a temporary folder (the record
// store only uses root's files, so those run as root).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "account/user_record_support.h"
#include "support/case_name.h"
#include "support/temp_dir.h"
#include "tavo/user_db.h"
#include "tavosdk/account.h"
#include "tavosdk/base.h"

namespace {

using tavo::testing::MakeUser;

// ---- The user block -----------------------------------------------------------

TEST(UserAlloc, LaysOutHeaderThenStringsInOneBlock) {
  const tavo::UserPtr user =
      MakeUser("Alice", "secret", 1030, 100, "Room 1", "/home/alice", "/bin/sh", 20000, "a@example.com");
  ASSERT_NE(user, nullptr);
  // The block is read as bytes from here so each string pointer can be checked as an offset into
  // the same allocation.
  const char *base = reinterpret_cast<const char *>(user.get());
  // The six strings follow the header in their order, each with its NUL.
  const std::string expect = std::string("Alice") + '\0' + "secret" + '\0' + "Room 1" + '\0' + "/home/alice" +
                             '\0' + "/bin/sh" + '\0' + "a@example.com" + '\0' + '\0';
  // The expected bytes end with one extra NUL past the email's own: 6+7+7+12+8+14+1 = 55 bytes
  // after the header. The check is GE because the block may be larger than header plus strings.
  ASSERT_GE(user->cbAlloc, sizeof(TAVOUSER) + expect.size());
  EXPECT_EQ(std::string(base + sizeof(TAVOUSER), expect.size()), expect);
  // The name is not copied elsewhere: it starts on the first byte after the header.
  EXPECT_EQ(user->szName, base + sizeof(TAVOUSER));
  EXPECT_STREQ(user->szPasswd, "secret");
  EXPECT_STREQ(user->szGecos, "Room 1");
  EXPECT_STREQ(user->szHomeDir, "/home/alice");
  EXPECT_STREQ(user->szShell, "/bin/sh");
  EXPECT_STREQ(user->szEmail, "a@example.com");
  EXPECT_EQ(user->uid, 1030);
  EXPECT_EQ(user->gid, 100);
  EXPECT_EQ(user->expire, 20000);
  // A name without a backslash gives TAVO_USER_LOCAL; the next test shows a backslash giving
  // TAVO_USER_DOMAIN.
  EXPECT_EQ(user->type, static_cast<uint32_t>(TAVO_USER_LOCAL));
}

TEST(UserAlloc, MissingStringsShareTheFinalNulAndTheKindComesFromTheName) {
  const tavo::UserPtr user = MakeUser("DOM\\bob", nullptr, -1, -1, nullptr, "", nullptr, -1, nullptr);
  ASSERT_NE(user, nullptr);
  // sizeof("DOM\\bob") is 8 (seven characters and the NUL), so this points one byte past the
  // name's NUL: the extra trailing NUL of the block. Null strings and the empty home all land
  // there.
  const char *final_nul = reinterpret_cast<const char *>(user.get()) + sizeof(TAVOUSER) + sizeof("DOM\\bob");
  for (const char *s : {user->szPasswd, user->szGecos, user->szHomeDir, user->szShell, user->szEmail}) {
    EXPECT_EQ(s, final_nul);
  }
  EXPECT_EQ(*final_nul, '\0');
  EXPECT_EQ(user->type, static_cast<uint32_t>(TAVO_USER_DOMAIN));
}

TEST(UserAlloc, ReusesAndGrowsTheCallersBlock) {
  TAVOUSER *user = nullptr;
  // Starting from a null pointer, the call allocates the first block itself.
  ASSERT_EQ(TAVOUserAlloc(&user, "a", "", 1, 2, "", "", "", 0, ""), 0);
  const uint32_t small = user->cbAlloc;
  const std::string long_home(4000, 'h');
  // A 4000-byte home cannot fit the first block, so the call must grow it; the pointer may move,
  // which is why its address is passed.
  ASSERT_EQ(TAVOUserAlloc(&user, "b", "p", 3, 4, "", long_home.c_str(), "", 0, ""), 0);
  EXPECT_GT(user->cbAlloc, small);
  EXPECT_EQ(std::string(user->szHomeDir), long_home);
  const uint32_t grown = user->cbAlloc;
  // A smaller user fits in the block as it is.
  ASSERT_EQ(TAVOUserAlloc(&user, "c", "", 5, 6, "", "", "", 0, ""), 0);
  // The block is not shrunk: cbAlloc stays at the grown size when the new user needs less.
  EXPECT_EQ(user->cbAlloc, grown);
  EXPECT_STREQ(user->szName, "c");
  EXPECT_EQ(user->uid, 5);
  // The raw pointer is not wrapped, so it is freed by hand.
  std::free(user);
}

TEST(UserAlloc, RefusesStringsInsideTheBlockAndMissingNames) {
  tavo::UserPtr user = MakeUser("Alice", "secret", 1030, 100, "desc", "/home", "/bin/sh", 0, "e@x");
  ASSERT_NE(user, nullptr);
  // A copy of the whole block, compared at the end to show that every refused call left it
  // untouched.
  const std::string before(reinterpret_cast<const char *>(user.get()), user->cbAlloc);
  // Ownership moves to raw because TAVOUserAlloc takes the pointer's address and may replace it;
  // raw is freed at the end of the test.
  TAVOUSER *raw = user.release();
  // Each of the six strings taken from the block being rebuilt.
  const std::vector<const char *> inside = {raw->szName,    raw->szPasswd, raw->szGecos,
                                            raw->szHomeDir, raw->szShell,  raw->szEmail};
  for (std::size_t i = 0; i < inside.size(); ++i) {
    SCOPED_TRACE(i);
    // Fresh literals each round, so only slot i points into the block.
    const char *s[6] = {"n", "p", "g", "h", "s", "e"};
    s[i] = inside[i];
    // The code is cleared first so that the check below can only pass if this call set
    // ERR_BAD_PARAMETER.
    TLIBErrSetCode(0);
    EXPECT_EQ(TAVOUserAlloc(&raw, s[0], s[1], 1, 1, s[2], s[3], s[4], 0, s[5]), -1);
    EXPECT_EQ(TLIBErrGet(), ERR_BAD_PARAMETER);
  }
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(raw), raw->cbAlloc), before);
  // A null name and an empty name are both refused with the same code.
  for (const char *name : {static_cast<const char *>(nullptr), ""}) {
    TLIBErrSetCode(0);
    EXPECT_EQ(TAVOUserAlloc(&raw, name, "", 1, 1, "", "", "", 0, ""), -1);
    EXPECT_EQ(TLIBErrGet(), ERR_BAD_PARAMETER);
  }
  std::free(raw);
}

// ---- The passwd line ------------------------------------------------------------

TEST(UserDbPack, FormatsThePasswdLineIntoTheGrownBuffer) {
  // The gecos holds a semicolon, a comma and a blank; the expected line shows they are written as
  // they are.
  const tavo::UserPtr user = MakeUser("Alice", "secret", 1030, 100, "A;, b", "/home/alice", "/bin/sh");
  ASSERT_NE(user, nullptr);
  // With a null buffer and zero capacity the call allocates the buffer and reports its size
  // through cap.
  char *buf = nullptr;
  int cap = 0;
  const std::string expect = "Alice:x:1030:100:A;, b:/home/alice:/bin/sh";
  // The result counts the NUL: the line is 42 characters, so 43. The password field is always
  // written as "x", not the stored "secret".
  ASSERT_EQ(TAVOUserDBPack(user.get(), &buf, &cap), static_cast<int>(expect.size() + 1));
  EXPECT_EQ(std::string(buf), expect);
  EXPECT_GE(cap, static_cast<int>(expect.size() + 1));
  // Missing strings are empty fields; negative ids print as numbers.
  const tavo::UserPtr bare = MakeUser("DOM\\bob", nullptr, -1, -1);
  ASSERT_NE(bare, nullptr);
  // The buffer from the first call is passed again. The line is 18 characters, and sizeof gives 19
  // with its NUL.
  ASSERT_EQ(TAVOUserDBPack(bare.get(), &buf, &cap), static_cast<int>(sizeof("DOM\\bob:x:-1:-1:::")));
  EXPECT_STREQ(buf, "DOM\\bob:x:-1:-1:::");
  std::free(buf);
  TLIBErrSetCode(0);
  EXPECT_EQ(TAVOUserDBPack(nullptr, &buf, &cap), -1);
  EXPECT_EQ(TLIBErrGet(), ERR_BAD_PARAMETER);
}

// ---- Splitting stored lines ---------------------------------------------------------

struct UnpackCase {
  const char *name;
  bool shadow;
  const char *line;
  // Error cases give only the fields up to here; the rest are zero-initialised and never read.
  int error;  // 0: the line splits
  const char *user_name;
  // Compared only for passwd lines; SplitsOrRefuses skips them for shadow lines.
  int32_t uid, gid;
  const char *passwd, *gecos, *home, *shell;
  int32_t expire;
};

class UserDbUnpackTest : public ::testing::TestWithParam<UnpackCase> {};

TEST_P(UserDbUnpackTest, SplitsOrRefuses) {
  const UnpackCase &c = GetParam();
  TAVOUSER *user = nullptr;
  TLIBErrSetCode(0);
  const int rc = c.shadow ? TAVOUserDBShadowUnpack(c.line, &user) : TAVOUserDBUnpack(c.line, &user);
  // The block is wrapped before any check, so the early return on an error case still frees
  // whatever the call left.
  const tavo::UserPtr own = tavo::OwnMalloc(user);
  if (c.error != 0) {
    EXPECT_EQ(rc, -1);
    EXPECT_EQ(TLIBErrGet(), c.error);
    return;
  }
  // On failure the error code is printed in hex.
  ASSERT_EQ(rc, 0) << std::hex << TLIBErrGet();
  EXPECT_STREQ(user->szName, c.user_name);
  EXPECT_STREQ(user->szPasswd, c.passwd);
  EXPECT_STREQ(user->szGecos, c.gecos);
  EXPECT_STREQ(user->szHomeDir, c.home);
  EXPECT_STREQ(user->szShell, c.shell);
  EXPECT_EQ(user->expire, c.expire);
  if (!c.shadow) {
    EXPECT_EQ(user->uid, c.uid);
    EXPECT_EQ(user->gid, c.gid);
  }
}

// Passwd lines need exactly seven fields and shadow lines nine; one more or one fewer is
// ERR_BAD_FORMAT. The stored "x" becomes an empty password. The shadow expiry is the eighth field
// and is 0 when empty. A non-numeric or empty number is ERR_BAD_FORMAT, and an empty name is
// ERR_USER_RECORD_INVALID.
INSTANTIATE_TEST_SUITE_P(
    Lines, UserDbUnpackTest,
    ::testing::Values(UnpackCase{"Passwd", false, "Alice:x:1030:100:A;, b:/home/alice:/bin/sh", 0, "Alice",
                                 1030, 100, "", "A;, b", "/home/alice", "/bin/sh", 0},
                      UnpackCase{"PasswdDomain", false, "DOM\\bob:x:-1:-1:::", 0, "DOM\\bob", -1, -1, "", "",
                                 "", "", 0},
                      UnpackCase{"PasswdSixFields", false, "a:x:1:2:d:/h", ERR_BAD_FORMAT},
                      UnpackCase{"PasswdEightFields", false, "a:x:1:2:d:/h:/s:", ERR_BAD_FORMAT},
                      UnpackCase{"PasswdEmptyName", false, ":x:1:2:d:/h:/s", ERR_USER_RECORD_INVALID},
                      UnpackCase{"PasswdUidNotANumber", false, "a:x:abc:2:d:/h:/s", ERR_BAD_FORMAT},
                      UnpackCase{"PasswdGidEmpty", false, "a:x:1::d:/h:/s", ERR_BAD_FORMAT},
                      UnpackCase{"ShadowWithoutExpiry", true, "Alice:$1$ab$cd:20000:0:99999:7:::", 0, "Alice",
                                 0, 0, "$1$ab$cd", "", "", "", 0},
                      UnpackCase{"ShadowWithExpiry", true, "Alice:$1$ab$cd:20000:0:99999:7::20500:", 0,
                                 "Alice", 0, 0, "$1$ab$cd", "", "", "", 20500},
                      UnpackCase{"ShadowEightFields", true, "Alice:pw:1:0:99999:7::", ERR_BAD_FORMAT},
                      UnpackCase{"ShadowEmptyName", true, ":pw:1:0:99999:7:::", ERR_USER_RECORD_INVALID},
                      UnpackCase{"ShadowExpiryNotANumber", true, "a:pw:1:0:99999:7::soon:", ERR_BAD_FORMAT}),
    tavo::testing::CaseName<UnpackCase>);

TEST(UserDbUnpack, TakesALineFromTheBlockItRebuilds) {
  tavo::UserPtr user = MakeUser("x", "", 1);
  ASSERT_NE(user, nullptr);
  TAVOUSER *raw = user.release();
  // A whole passwd line is stored as the name, so the line handed to the parser lies inside the
  // block it will rebuild.
  ASSERT_EQ(TAVOUserAlloc(&raw, "Alice:x:1030:100:d:/h:/s", "", 1, 1, "", "", "", 0, ""), 0);
  // Unlike TAVOUserAlloc, which refuses strings from its own block, the parser accepts this and
  // yields the parsed fields.
  ASSERT_EQ(TAVOUserDBUnpack(raw->szName, &raw), 0);
  EXPECT_STREQ(raw->szName, "Alice");
  EXPECT_EQ(raw->uid, 1030);
  std::free(raw);
}

// ---- Name rules ---------------------------------------------------------------------

struct NameCase {
  const char *name;
  const char *text;
  // The expected return value: 1 for a valid name, 0 otherwise.
  int valid;
};

class UserNameIsValidTest : public ::testing::TestWithParam<NameCase> {};

TEST_P(UserNameIsValidTest, FollowsTheNameRules) {
  EXPECT_EQ(TAVOUserNameIsValid(GetParam().text), GetParam().valid);
}

// 64 bytes is accepted and 65 is not.
const std::string k64Chars(64, 'a');
const std::string k65Chars(65, 'a');
// 64 two-byte characters (é): 128 bytes but 64 characters.
std::string Repeat(const char *s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}
// The limit counts characters, not bytes: this 128-byte name must pass, and the 130-byte one below
// must not.
const std::string k64Accented = Repeat("\xC3\xA9", 64);
const std::string k65Accented = Repeat("\xC3\xA9", 65);

// Letters, digits, '.', '_', '-' and inner blanks pass, as do non-ASCII UTF-8 letters. A leading
// blank or dash, a trailing blank, listed marks such as ':', '\\', ',', '@', '"', '/' and control
// characters are refused, as is a truncated UTF-8 sequence. A trailing dash is allowed.
INSTANTIATE_TEST_SUITE_P(
    Names, UserNameIsValidTest,
    ::testing::Values(NameCase{"Plain", "alice", 1}, NameCase{"AllAllowedMarks", "A.b_c-d e9", 1},
                      NameCase{"Accented", "J\xC3\xBCrgen", 1}, NameCase{"Max64", k64Chars.c_str(), 1},
                      NameCase{"Max64Characters", k64Accented.c_str(), 1},
                      NameCase{"Over64", k65Chars.c_str(), 0},
                      NameCase{"Over64Characters", k65Accented.c_str(), 0}, NameCase{"Empty", "", 0},
                      NameCase{"Null", nullptr, 0}, NameCase{"LeadingBlank", " alice", 0},
                      NameCase{"LeadingDash", "-alice", 0}, NameCase{"TrailingBlank", "alice ", 0},
                      NameCase{"InnerDashAndTrailingDash", "a-b-", 1}, NameCase{"Colon", "al:ice", 0},
                      NameCase{"Backslash", "DOM\\bob", 0}, NameCase{"LineFeed", "al\nice", 0},
                      NameCase{"CarriageReturn", "alice\r", 0}, NameCase{"Comma", "a,b", 0},
                      NameCase{"At", "@group", 0}, NameCase{"Quote", "a\"b", 0}, NameCase{"Slash", "a/b", 0},
                      NameCase{"Tab", "a\tb", 0}, NameCase{"InvalidUtf8", "a\xC3", 0}),
    tavo::testing::CaseName<NameCase>);

// ---- Free uid -------------------------------------------------------------------------

class UserGetFreeUidTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The skip comes before any store is opened, so TearDown only sees null members.
    if (geteuid() != 0) GTEST_SKIP() << "the record store only uses root's files: run as root";
    ASSERT_TRUE(tavo::testing::OpenStores(dir_.Join("db.user"), &db_)) << std::hex << TLIBErrGet();
  }
  void TearDown() override { tavo::testing::CloseStores(&db_); }
  // Stores upper as the value under uid's key in the uid store, marking that uid as taken.
  void Take(int32_t uid, const char *upper = "USER") {
    ASSERT_EQ(tavo::SetRecord(db_.pPWDUID, tavo::UidKey(uid), upper), 0);
  }

  tavo::testing::TempDir dir_;
  // Zero-initialised so CloseStores, which skips null members, is harmless after a skip or a
  // failed open.
  TAVOUSERDB db_{};
};

TEST_F(UserGetFreeUidTest, EmptyStoreStartsAt1024) {
  // This adds a bookkeeping record to the uid store; the result staying at 1024 shows such records
  // are not read as uids.
  ASSERT_EQ(TAVOBDbConfSyncTimeSet(db_.pPWDUID, 1000), 0);  // bookkeeping records are no uids
  EXPECT_EQ(TAVOUserGetFreeUid(&db_), 1024);
}

TEST_F(UserGetFreeUidTest, FollowsTheHighestUid) {
  // Uid 0 lies below the range; the highest taken uid is 1500, so the next is 1501.
  for (int32_t uid : {0, 1024, 1025, 1500}) Take(uid);
  EXPECT_EQ(TAVOUserGetFreeUid(&db_), 1501);
  // 3071 is one below the top of the range, so 3072 is still handed out.
  Take(3071);
  EXPECT_EQ(TAVOUserGetFreeUid(&db_), 3072);
}

TEST_F(UserGetFreeUidTest, AtOrPastTheRangeTakesTheLowestFreeFrom1024) {
  // The highest uid is 3072, the top of the range, so the search moves to the lowest gap from
  // 1024: 1024 and 1025 are taken, so 1026.
  for (int32_t uid : {0, 1024, 1025, 1027, 3072}) Take(uid);
  EXPECT_EQ(TAVOUserGetFreeUid(&db_), 1026);
  Take(1026);
  // A uid far past the range sends the search to the lowest gap too: with 1024 to 1027 taken, the
  // result is 1028.
  Take(70000);
  EXPECT_EQ(TAVOUserGetFreeUid(&db_), 1028);
}

TEST_F(UserGetFreeUidTest, FullRangeHasNoFreeUid) {
  // The probe goes round once, past 3072 back to 1024, and stops where it
  // started.
  for (int32_t uid = 1024; uid <= 3072; ++uid) Take(uid);
  TLIBErrSetCode(0);
  // All 2049 uids from 1024 to 3072 are taken, so -1 comes back with ERR_NO_FREE_UID.
  EXPECT_EQ(TAVOUserGetFreeUid(&db_), -1);
  EXPECT_EQ(TLIBErrGet(), ERR_NO_FREE_UID);
}

}  // namespace

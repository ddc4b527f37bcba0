// The LM hash in the unit's DOS code page ("codepage" in
// "/etc/tavoinfo.conf"), the hex forms, and the NT hash's message for a
// character it cannot decode. Vectors are published ones or computed apart
// from the library (DES over the code page's bytes).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "hash/hash_test_support.h"
#include "support/files.h"
#include "support/unit.h"
#include "tavosdk/base.h"
#include "tavosdk/hash.h"

namespace {

using tavo::testing::LmHex;
using tavo::testing::NtHex;

constexpr const char *kSettings = "/etc/tavoinfo.conf";
constexpr const char *kEmptyLm = "AAD3B435B51404EEAAD3B435B51404EE";

void SetCodePage(const std::string &value) {
  tavo::testing::WriteFile(kSettings, "eth0_mtu=\"1500\"\ncodepage=\"" + value + "\"\n");
}

struct Vector {
  const char *password;
  const char *hex;
};

TEST(LmHash, MatchesTheVectors) {
  SetCodePage("437");
  const Vector vectors[] = {
      {"password", "E52CAC67419A9A224A3B108F3FA6CB6D"},
      {"PASSWORD", "E52CAC67419A9A224A3B108F3FA6CB6D"},
      {"", kEmptyLm},
      {"abcdefghijklmn", "E0C510199CC66ABD8C51EC214BEBDEA1"},
      {"abcdefghijklmnOPQRSTUVWXYZ", "E0C510199CC66ABD8C51EC214BEBDEA1"},  // cut to 14 bytes
  };
  for (const Vector &v : vectors) EXPECT_EQ(LmHex(v.password), v.hex) << v.password;
}

TEST(LmHash, IgnoresCaseWhereTheNtHashDoesNot) {
  SetCodePage("850");
  struct Pair {
    const char *lower, *upper;
  };
  const Pair pairs[] = {
      {"password", "PASSWORD"},
      {"m\xC3\xBCller", "M\xC3\x9CLLER"},  // müller, MÜLLER
      {"stra\xC3\x9F"
       "e",
       "STRASSE"},  // straße upper-cases to two letters
  };
  for (const Pair &p : pairs) {
    SCOPED_TRACE(p.upper);
    EXPECT_NE(LmHex(p.lower), "failed");
    EXPECT_EQ(LmHex(p.lower), LmHex(p.upper));
    EXPECT_NE(NtHex(p.lower), NtHex(p.upper));
  }
}

TEST(LmHash, TakesTheBytesOfTheConfiguredCodePage) {
  // é (upper case É): 0x90 in code pages 437 and 850, 0xC9 in 1252, two
  // bytes C3 89 in UTF-8.
  struct Case {
    const char *codepage;
    const char *hex;
  };
  const Case cases[] = {
      {"437", "980F6842FEBB93BAAAD3B435B51404EE"},
      {"850", "980F6842FEBB93BAAAD3B435B51404EE"},
      {"1252", "788049B18976B67AAAD3B435B51404EE"},
      {"8", "6C4277F33AB039B9AAD3B435B51404EE"},
  };
  const std::string nt = NtHex("\xC3\xA9");
  for (const Case &c : cases) {
    SCOPED_TRACE(c.codepage);
    SetCodePage(c.codepage);
    EXPECT_EQ(LmHex("\xC3\xA9"), c.hex);
    EXPECT_EQ(NtHex("\xC3\xA9"), nt) << "the NT hash does not depend on the code page";
  }
}

TEST(LmHash, CutsTheConvertedBytesAtFourteen) {
  // Seven é are 14 bytes in UTF-8 and 7 in code page 437: an eighth
  // character is cut off only in UTF-8.
  std::string e7;
  for (int i = 0; i < 7; ++i) e7 += "\xC3\xA9";
  SetCodePage("8");
  EXPECT_EQ(LmHex(e7 + "x"), LmHex(e7));
  SetCodePage("437");
  EXPECT_NE(LmHex(e7 + "x"), LmHex(e7));
}

TEST(LmHash, FailuresLeaveTheOutput) {
  struct Case {
    const char *what;
    const char *settings;  // null: no settings file
    const char *password;
    bool with_out;
    int size;
    int code;
  };
  const std::string a128(128, 'a');
  std::string ss64;
  for (int i = 0; i < 64; ++i) ss64 += "\xC3\x9F";  // ß: 128 bytes upper-cased
  const char *cp437 = "codepage=\"437\"\n";
  const Case cases[] = {
      {"null password", cp437, nullptr, true, 16, ERR_BAD_PARAMETER},
      {"null output", cp437, "pw", false, 16, ERR_BAD_PARAMETER},
      {"15 bytes", cp437, "pw", true, 15, ERR_BUFFER_TOO_SMALL},
      {"128 bytes upper-cased", cp437, a128.c_str(), true, 16, ERR_BAD_PARAMETER},
      {"128 bytes after upper-casing", cp437, ss64.c_str(), true, 16, ERR_BAD_PARAMETER},
      {"not UTF-8", cp437, "pa\xFFss", true, 16, ERR_FAILED},
      {"no code page", "eth0_mtu=\"1500\"\n", "pw", true, 16, ERR_NOT_FOUND},
      {"unknown code page", "codepage=\"9999\"\n", "pw", true, 16, ERR_NOT_FOUND},
      {"no settings file", nullptr, "pw", true, 16, ERR_OPEN_FAILED},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    if (c.settings != nullptr) {
      tavo::testing::WriteFile(kSettings, c.settings);
    } else {
      std::remove(kSettings);
    }
    unsigned char out[16];
    std::memset(out, 0xA5, sizeof out);
    TLIBErrSetCode(0);
    EXPECT_EQ(TAVOEncodingSmbLmHash(c.password, c.with_out ? out : nullptr, c.size), -1);
    EXPECT_EQ(TLIBErrGet(), c.code);
    for (unsigned char b : out) ASSERT_EQ(b, 0xA5);
  }
  // The longest password that fits, for comparison.
  SetCodePage("437");
  unsigned char out[16];
  EXPECT_EQ(TAVOEncodingSmbLmHash(std::string(127, 'a').c_str(), out, sizeof out), 0);
}

TEST(HashHex, LmFailureAndNullsLeaveTheOutput) {
  std::remove(kSettings);
  char out[TAVO_HASH_HEX_SIZE] = "untouched";
  TLIBErrSetCode(0);
  EXPECT_EQ(UserDBLmHashHex("password", out), -1);
  EXPECT_EQ(TLIBErrGet(), ERR_OPEN_FAILED);
  EXPECT_STREQ(out, "untouched");
  SetCodePage("437");
  TLIBErrSetCode(0);
  EXPECT_EQ(UserDBLmHashHex(nullptr, out), -1);
  EXPECT_EQ(TLIBErrGet(), ERR_BAD_PARAMETER);
  EXPECT_STREQ(TLIBErrGetFile(), "user_db_set");
  EXPECT_EQ(UserDBLmHashHex("password", nullptr), -1);
  EXPECT_STREQ(out, "untouched");
}

TEST(NtHash, ABadCharacterLogsItsPositionAndNeverThePassword) {
  struct Case {
    const char *what;
    std::string secret;  // the password's text before the bad character
    const char *bad;
    const char *tail;
    int position;
  };
  const Case cases[] = {
      {"four-byte character", "Kx7secretQ", "\xF0\x9F\x98\x80", "Tail9zz", 10},
      {"after a three-byte character", "Wq\xE2\x82\xAC", "\xF0\x9F\x98\x80", "Rest8yy", 3},
      {"stray continuation first", "", "\x80", "Lone7xx", 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const std::string password = c.secret + c.bad + c.tail;
    // The hash covers the characters before the bad one.
    EXPECT_EQ(NtHex(password), NtHex(c.secret));
    EXPECT_TRUE(tavo::testing::SyslogHas("Bad UTF-8 character after [" + std::to_string(c.position) +
                                         "]-th character of string"));
    for (const std::string &line : tavo::testing::SyslogLines()) {
      EXPECT_EQ(line.find(c.tail), std::string::npos) << line;
      if (!c.secret.empty()) {
        EXPECT_EQ(line.find(c.secret), std::string::npos) << line;
      }
      EXPECT_EQ(line.find(NtHex(c.secret)), std::string::npos) << line;
    }
  }
}

}  // namespace

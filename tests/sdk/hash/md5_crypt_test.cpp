// MD5-crypt strings: the salt alphabet, the MD5-crypt test, reuse of a
// stored salt, fresh salts and refused arguments. (The strings themselves
// are checked against another implementation in md5_crypt_sim_test.cpp.)
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <ctime>
#include <regex>
#include <set>
#include <string>

#include "hash/hash_test_support.h"
#include "tavosdk/base.h"
#include "tavosdk/hash.h"

namespace {

using tavo::testing::Md5Encrypt;

// The 8 characters after "$1$" of a fresh string.
std::string SaltOf(const std::string &md5) { return md5.substr(3, 8); }

TEST(SaltChar, MapsTheMagnitudeModulo64) {
  struct Case {
    int32_t n;
    char c;
  };
  const Case cases[] = {
      {0, '0'},
      {9, '9'},
      {10, 'A'},
      {35, 'Z'},
      {36, 'a'},
      {61, 'z'},
      {62, '.'},
      {63, '/'},
      {64, '0'},
      {200, '8'},
      {-1, '1'},
      {-62, '.'},
      {-64, '0'},
      {INT32_MAX, '/'},
      {INT32_MIN, '0'},  // 2^31 is a multiple of 64
      {INT32_MIN + 1, '/'},
  };
  for (const Case &c : cases) EXPECT_EQ(TAVOSaltChar(c.n), c.c) << c.n;
}

TEST(IsPasswdMD5Encrypt, NeedsTheSchemeAndMoreThanTwelveBytesFromIt) {
  struct Case {
    const char *text;
    int result;
  };
  const Case cases[] = {
      {"$1$abcdefgh$0123456789abcdefghijkl", 1},
      {"$1$1234567890", 1},    // 13 bytes from "$1$"
      {"$1$123456789", 0},     // 12
      {"$1$12345678$", 0},     // 12
      {"xx$1$1234567890", 1},  // anywhere in the text
      {"$5$1234567890123", 0},
      {"plain password", 0},
      {"", 0},
  };
  for (const Case &c : cases) EXPECT_EQ(TAVOUserIsPasswdMD5Encrypt(c.text), c.result) << c.text;
  TLIBErrSetCode(0);
  EXPECT_EQ(TAVOUserIsPasswdMD5Encrypt(nullptr), 0);
  EXPECT_EQ(TLIBErrGet(), ERR_BAD_PARAMETER);
  EXPECT_STREQ(TLIBErrGetFile(), "user_is_passwd_md5encrypt");
}

TEST(Md5Wrap, AStoredStringAsSaltSourceIsReproducedExactly) {
  const std::string stored = Md5Encrypt("s3cret pw", "");
  ASSERT_NE(stored, "null");
  EXPECT_EQ(Md5Encrypt("s3cret pw", stored.c_str()), stored);
  // Another password keeps the salt but not the hash.
  const std::string other = Md5Encrypt("other pw", stored.c_str());
  EXPECT_EQ(other.substr(0, 12), stored.substr(0, 12));
  EXPECT_NE(other, stored);
}

TEST(Md5Wrap, AGivenSaltIsUsedAfterTheScheme) {
  EXPECT_EQ(Md5Encrypt("pw", "abcdefgh").substr(0, 12), "$1$abcdefgh$");
  EXPECT_EQ(Md5Encrypt("pw", "ab").substr(0, 6), "$1$ab$");
  // A stored string behind other text: the salt is still taken from its
  // scheme on, never a DES setting made of the text in front.
  const std::string stored = Md5Encrypt("pw", "Qw12.zX/");
  EXPECT_EQ(Md5Encrypt("pw", ("junk" + stored).c_str()), stored);
}

TEST(Md5Wrap, FreshSaltsAreEightRandomSaltCharacters) {
  const std::regex form(R"(\$1\$[./0-9A-Za-z]{8}\$[./0-9A-Za-z]{22})");
  // Calls within one second: a salt taken from the clock would repeat.
  std::set<std::string> salts;
  std::time_t start = 0;
  for (int attempt = 0; attempt < 5; ++attempt) {
    salts.clear();
    start = std::time(nullptr);
    for (int i = 0; i < 16; ++i) {
      const std::string s = Md5Encrypt("same password", "");
      ASSERT_TRUE(std::regex_match(s, form)) << s;
      salts.insert(SaltOf(s));
    }
    if (std::time(nullptr) == start) break;
  }
  EXPECT_EQ(salts.size(), 16u) << "salts repeat";
}

TEST(Md5Wrap, RefusesNullsAndSettingsCryptRefuses) {
  struct Case {
    const char *what;
    const char *plain;
    const char *salt;
    int code;
  };
  const Case cases[] = {
      {"null password", nullptr, "", ERR_BAD_PARAMETER},
      {"null salt source", "pw", nullptr, ERR_BAD_PARAMETER},
      {"salt with a line feed", "pw", "ab\ncd", ERR_FAILED},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    TLIBErrSetCode(0);
    EXPECT_EQ(SzSDKIWrapMD5Encrypt(c.plain, c.salt), nullptr);
    EXPECT_EQ(TLIBErrGet(), c.code);
    EXPECT_STREQ(TLIBErrGetFile(), "user_db_set");
  }
}

}  // namespace

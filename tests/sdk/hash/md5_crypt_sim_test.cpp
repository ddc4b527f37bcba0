// MD5-crypt strings against another implementation on this machine
// ("openssl passwd -1"), for given, fresh and reused salts.
#include <gtest/gtest.h>

#include <string>

#include "hash/hash_test_support.h"
#include "support/unit.h"
#include "tavosdk/hash.h"

namespace {

using tavo::testing::Md5Encrypt;

// openssl's MD5-crypt string of plain with salt.
std::string OpensslMd5(const std::string &plain, const std::string &salt) {
  // Asks openssl for the MD5-crypt string of plain with this salt; the status check reports
  // openssl's error output if it fails.
  tavo::testing::RunResult r = tavo::testing::Run({"openssl", "passwd", "-1", "-salt", salt, plain});
  EXPECT_EQ(r.status, 0) << r.err;
  // openssl ends its output with a line feed that the library's string lacks, so one is dropped
  // before comparing.
  if (!r.out.empty() && r.out.back() == '\n') r.out.pop_back();
  return r.out;
}

TEST(Md5EncryptAgainstOpenssl, GivenSalts) {
  struct Case {
    const char *plain;
    const char *salt;
  };
  const Case cases[] = {
      {"password", "abcdefgh"},
      {"", "ab"},
      {"p\xC3\xA4sswort mit \xC3\xBCmlaut", "Zz9./xYw"},
      {"a long password with spaces and symbols !@#%^&*()_+-=[]{}|;'<>,.?/~`", "12345678"},
      {"salt longer than eight", "saltsaltEXTRA"},  // both take 8 characters
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.plain) + " / " + c.salt);
    EXPECT_EQ(Md5Encrypt(c.plain, c.salt), OpensslMd5(c.plain, c.salt));
  }
}

TEST(Md5EncryptAgainstOpenssl, FreshAndReusedSalts) {
  for (const char *plain : {"password", "Geheim 42!"}) {
    SCOPED_TRACE(plain);
    // An empty salt source makes the library pick a fresh salt: "$1$", 8 salt characters, "$" and
    // 22 hash characters make the 34 bytes checked next.
    const std::string fresh = Md5Encrypt(plain, "");
    ASSERT_EQ(fresh.size(), 34u) << fresh;
    // substr(3, 8) takes the salt after "$1$", so openssl must rebuild the same string from it.
    EXPECT_EQ(fresh, OpensslMd5(plain, fresh.substr(3, 8)));
    // The whole stored string, given as salt source, must come back unchanged.
    EXPECT_EQ(Md5Encrypt(plain, fresh.c_str()), fresh);
  }
}

}  // namespace

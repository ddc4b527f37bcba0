// The network-backup password's crypt text and the backup account names;
// nothing here touches a file.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tavosdk/base.h"
#include "tavosdk/netbkp.h"

namespace {

std::string Crypt(const char *password) {
  char out[32];
  std::memset(out, 'Z', sizeof out);
  if (TAVONetBkpCryptPass(password, out, sizeof out) != 0) return "failed";
  for (size_t i = std::strlen(out); i < sizeof out; ++i) EXPECT_EQ(out[i], '\0') << "cleared at " << i;
  return out;
}

// The traditional crypt: 13 characters from its alphabet, the salt's two
// characters first, the same on every call and different per password.
TEST(NetBackupCrypt, GivesTheSameThirteenCharactersForAPassword) {
  const std::string a = Crypt("secret");
  ASSERT_EQ(a.size(), 13u) << a;
  EXPECT_EQ(a.find_first_not_of("./0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"),
            std::string::npos);
  EXPECT_EQ(Crypt("secret"), a);
  EXPECT_EQ(Crypt("other").substr(0, 2), a.substr(0, 2));
  EXPECT_NE(Crypt("other"), a);
  EXPECT_EQ(Crypt("").size(), 13u);
}

TEST(NetBackupCrypt, CutsToTheBufferAndRefusesBadArguments) {
  char out[6] = "xxxxx";
  ASSERT_EQ(TAVONetBkpCryptPass("secret", out, sizeof out), 0);
  EXPECT_EQ(std::string(out), Crypt("secret").substr(0, 5));
  TLIBErrSetCode(0);
  EXPECT_EQ(TAVONetBkpCryptPass(nullptr, out, sizeof out), -1);
  EXPECT_EQ(TLIBErrGet(), ERR_BAD_PARAMETER);
  EXPECT_EQ(TAVONetBkpCryptPass("secret", nullptr, 6), -1);
  EXPECT_EQ(TAVONetBkpCryptPass("secret", out, 0), -1);
}

TEST(NetBackupUser, KnowsTheBackupAccounts) {
  const struct {
    const char *name;
    int backup;
  } cases[] = {{"root", 1},  {"admin", 1}, {"rsync", 1}, {"ROOT", 1}, {"Rsync", 1},
               {"roots", 0}, {"xroot", 0}, {"guest", 0}, {"", 0},     {nullptr, 0}};
  for (const auto &c : cases)
    EXPECT_EQ(NetBackupIsBackupUser(c.name), c.backup) << (c.name ? c.name : "(null)");
}

}  // namespace

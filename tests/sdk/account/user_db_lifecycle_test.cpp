// The user cache's operations refuse what they cannot work on before they
// reach any file: null handles and addresses, and a prefix that makes the
// store paths too long.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "tavosdk/account.h"
#include "tavosdk/base.h"

namespace {

// Each case hands one entry point a null or empty argument and expects -1 with ERR_BAD_PARAMETER.
TEST(UserDbLifecycle, RefusesMissingArguments) {
  TAVOUSERDB *db = nullptr;
  // Value-initialised, so every member is zero: a handle with no stores behind it.
  TAVOUSERDB empty{};
  struct Case {
    const char *name;
    std::function<int()> call;
  };
  const Case cases[] = {
      {"open file without address", [] { return TAVOUserDBOpenFile(nullptr, "/x"); }},
      {"open file without prefix", [&db] { return TAVOUserDBOpenFile(&db, nullptr); }},
      {"check without address", [] { return TAVOUserDBCheckAndRebuild(nullptr); }},
      {"check without handle", [&db] { return TAVOUserDBCheckAndRebuild(&db); }},
      {"build without handle", [] { return TAVOUserDBBuild(nullptr); }},
      {"build without stores", [&empty] { return TAVOUserDBBuild(&empty); }},
      {"dump without handle", [] { return TAVOUserDBDump(nullptr); }},
      {"dump without stores", [&empty] { return TAVOUserDBDump(&empty); }},
      {"stamps without handle", [] { return UserDbConfSyncTimeSet(nullptr); }},
      {"domain load without store", [] { return UserDBDomainBuild(nullptr); }},
  };
  for (const Case &c : cases) {
    // Cleared first so the error check reads the code set by this call, not one left by an earlier
    // case.
    TLIBErrSetCode(0);
    EXPECT_EQ(c.call(), -1) << c.name;
    EXPECT_EQ(TLIBErrGet(), ERR_BAD_PARAMETER) << c.name;
  }
  // The refused calls that were given &db must have left it null.
  EXPECT_EQ(db, nullptr);
  TAVOUserDBClose(nullptr);
}

TEST(UserDbLifecycle, RefusesAPrefixTooLongForItsStores) {
  TAVOUSERDB *db = nullptr;
  // That is 13 + 4090 = 4103 characters before any store suffix is added, so the open must refuse
  // it by length alone.
  const std::string prefix = "/nonexistent/" + std::string(4090, 'p');
  EXPECT_EQ(TAVOUserDBOpenFile(&db, prefix.c_str()), -1);
  EXPECT_EQ(TLIBErrGet(), ERR_BAD_PARAMETER);
  EXPECT_EQ(db, nullptr);
}

}  // namespace

// Renames carried into one comma-separated list of users and groups.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "tavosdk/account.h"
#include "tavosdk/base.h"
#include "tavosdk/szlist.h"

namespace {

// Owns a TLIBSZHASH for one test and frees it on every exit path, including an assertion that
// returns early.
struct HashOwner {
  TLIBSZHASH *hash = TLIBSzHashAlloc(512);
  ~HashOwner() { TLIBSzHashFree(hash); }
};

struct Case {
  const char *list;
  int result;
  const char *out;  // for result 1
};

TEST(UserOpsList, RenamesUsersButNeverGroupsAndDropsEmptyEntries) {
  HashOwner map;
  ASSERT_NE(map.hash, nullptr);
  // The cases expect name lookup to ignore letter case: "alice", "Alice" and "ALICE" all become
  // carol, and "dan" becomes Dan.
  ASSERT_GE(TLIBSzHashSetValue(&map.hash, "ALICE", "carol"), 0);
  ASSERT_GE(TLIBSzHashSetValue(&map.hash, "DAN", "Dan"), 0);  // a change of letter case
  // For example, ",alice,,bob," loses its three empty entries and becomes "carol,bob", while
  // "@alice" is kept because the @ marks a group.
  const Case cases[] = {
      {"alice", 1, "carol"},
      {"ALICE,bob", 1, "carol,bob"},
      {"bob,@alice,Alice", 1, "bob,@alice,carol"},
      {",alice,,bob,", 1, "carol,bob"},
      {"dan", 1, "Dan"},
      {"bob,@alice", 0, nullptr},
      {",bob,,", 0, nullptr},
      {"", 0, nullptr},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.list);
    char *out = nullptr;
    int cap = 0;
    ASSERT_EQ(TAVOUserModifyListConfig(c.list, &out, &cap, map.hash), c.result);
    // A changed list comes back in a new heap buffer that the caller frees, with cap at least its
    // length plus the terminator.
    if (c.result == 1) {
      EXPECT_STREQ(out, c.out);
      EXPECT_GE(cap, static_cast<int>(std::string(c.out).size() + 1));
      std::free(out);
    } else {
      // Unchanged: the caller's own list comes back.
      EXPECT_EQ(out, c.list);
      EXPECT_EQ(cap, static_cast<int>(std::string(c.list).size() + 1));
    }
  }
}

TEST(UserOpsList, ANullArgumentIsRefused) {
  HashOwner map;
  char *out = nullptr;
  int cap = 0;
  // Each null argument gives -1; the error code is checked after the first and the last.
  EXPECT_EQ(TAVOUserModifyListConfig(nullptr, &out, &cap, map.hash), -1);
  EXPECT_EQ(TLIBErrGet(), ERR_BAD_PARAMETER);
  EXPECT_EQ(TAVOUserModifyListConfig("a", nullptr, &cap, map.hash), -1);
  EXPECT_EQ(TAVOUserModifyListConfig("a", &out, nullptr, map.hash), -1);
  EXPECT_EQ(TAVOUserModifyListConfig("a", &out, &cap, nullptr), -1);
  EXPECT_EQ(TLIBErrGet(), ERR_BAD_PARAMETER);
}

}  // namespace

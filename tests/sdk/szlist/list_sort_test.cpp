// Sorted lists: byte order and the case-insensitive Unicode order.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "list_owner.h"
#include "tavosdk/base.h"
#include "tavosdk/szlist.h"

namespace {

using tavo::testing::Entries;
using tavo::testing::Insert;
using tavo::testing::ListPtr;
using tavo::testing::Set;

// Starts from an empty 512-byte list, so setting the mode has no entries to reorder.
ListPtr NewList(int mode) {
  ListPtr list = tavo::testing::AllocList(0);
  EXPECT_EQ(TLIBSzListSetMode(list.get(), mode), 0);
  return list;
}

TEST(ListSorted, InsertIgnoresTheIndexAndKeepsByteOrder) {
  ListPtr list = NewList(SZLIST_SORTED);
  struct Step {
    const char *str;
    int index;  // where it must land
  } steps[] = {{"m", 0}, {"c", 0}, {"x", 2}, {"B", 0}, {"e", 2}, {"c", 1}};
  // The index 99 is ignored, and the return value is where the string landed in byte order.
  // Uppercase sorts before lowercase, so "B" goes first, and the second "c" lands at 1, ahead of
  // the equal one.
  for (const Step &s : steps) {
    SCOPED_TRACE(s.str);
    EXPECT_EQ(Insert(list, 99, s.str), s.index);
  }
  EXPECT_EQ(Entries(list.get()), (std::vector<std::string>{"B", "c", "c", "e", "m", "x"}));
  EXPECT_EQ(TLIBSzListFind(list.get(), "e"), 3);
  EXPECT_EQ(TLIBSzListFind(list.get(), "m"), 4);
  EXPECT_EQ(TLIBSzListFind(list.get(), "d"), -1);
  int c = TLIBSzListFind(list.get(), "c");
  // With two equal entries, either index is an acceptable answer.
  EXPECT_TRUE(c == 1 || c == 2) << c;
}

TEST(ListSorted, SetSortsAgainAndReturnsTheNewIndex) {
  ListPtr list = NewList(SZLIST_SORTED);
  for (const char *s : {"b", "d", "f"}) ASSERT_GE(Insert(list, 0, s), 0);
  // Set replaces the entry and then sorts it into place: "z" moves from index 0 to index 2, and
  // the call returns where it ended up.
  EXPECT_EQ(Set(list, 0, "z"), 2);
  EXPECT_EQ(Entries(list.get()), (std::vector<std::string>{"d", "f", "z"}));
  EXPECT_EQ(Set(list, 2, "a"), 0);
  EXPECT_EQ(Entries(list.get()), (std::vector<std::string>{"a", "d", "f"}));
}

TEST(ListSorted, SetModeSortsPresentEntries) {
  ListPtr list = NewList(SZLIST_UNSORTED);
  for (const char *s : {"pear", "Apple", "fig", "apple"})
    ASSERT_GE(Insert(list, static_cast<int>(list->count), s), 0);
  ASSERT_EQ(TLIBSzListSetMode(list.get(), SZLIST_SORTED), 0);
  // Byte order puts "Apple" before "apple", because uppercase letters have the lower codes.
  EXPECT_EQ(Entries(list.get()), (std::vector<std::string>{"Apple", "apple", "fig", "pear"}));

  // Unknown modes are refused and leave the current mode in place.
  for (int bad : {-1, 2, 15, 17}) {
    SCOPED_TRACE(bad);
    TLIBErrSetCode(0);
    EXPECT_EQ(TLIBSzListSetMode(list.get(), bad), -1);
    EXPECT_EQ(TLIBErrGet(), ERR_BAD_PARAMETER);
    EXPECT_EQ(list->mode, static_cast<uint32_t>(SZLIST_SORTED));
  }
  EXPECT_EQ(TLIBSzListSetMode(nullptr, SZLIST_SORTED), -1);
}

TEST(ListNoCase, InsertFollowsTheCaseInsensitiveOrder) {
  ListPtr list = NewList(SZLIST_SORTED_NOCASE);
  for (const char *s : {"delta", "Bravo", "alpha", "Charlie", "ALPHA"}) ASSERT_GE(Insert(list, 0, s), 0);
  std::vector<std::string> got = Entries(list.get());
  ASSERT_EQ(got.size(), 5u);
  // The two spellings of alpha compare equal: either may come first.
  EXPECT_EQ(std::vector<std::string>(got.begin() + 2, got.end()),
            (std::vector<std::string>{"Bravo", "Charlie", "delta"}));
  EXPECT_TRUE((got[0] == "alpha" && got[1] == "ALPHA") || (got[0] == "ALPHA" && got[1] == "alpha"));
}

TEST(ListNoCase, FindRefusesAndSetReplacesButCannotTellTheIndex) {
  ListPtr list = NewList(SZLIST_SORTED_NOCASE);
  // After sorting, the list holds a, b, C.
  for (const char *s : {"b", "C", "a"}) ASSERT_GE(Insert(list, 0, s), 0);
  TLIBErrSetCode(0);
  // In the case-insensitive mode, Find refuses instead of searching and reports a bad parameter.
  EXPECT_EQ(TLIBSzListFind(list.get(), "b"), -1);
  EXPECT_EQ(TLIBErrGet(), ERR_BAD_PARAMETER);

  TLIBErrSetCode(0);
  // The replacement still happens: "a" at index 0 becomes "D" and sorts to the end. The call,
  // however, returns -1 with a bad-parameter code instead of the new index.
  EXPECT_EQ(Set(list, 0, "D"), -1);
  EXPECT_EQ(TLIBErrGet(), ERR_BAD_PARAMETER);
  EXPECT_EQ(Entries(list.get()), (std::vector<std::string>{"b", "C", "D"}));
}

}  // namespace

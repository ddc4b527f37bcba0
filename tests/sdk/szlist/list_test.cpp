// String lists: block figures, insertion and gaps, growth, removal, set,
// find, clear and the errors of each.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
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
using tavo::testing::Push;
using tavo::testing::Set;

// The default request of 0 is raised to the 512-byte minimum.
ListPtr NewList(int size = 0) { return tavo::testing::AllocList(size); }

// Header and entry offsets count from the start of the block, so a string's address is the list
// pointer plus its offset.
const char *ByteAt(const TLIBSZLIST *list, uint32_t offset) {
  return reinterpret_cast<const char *>(list) + offset;
}

// The free space a list must show: everything between the table and low.
void ExpectConsistent(const TLIBSZLIST *list) {
  // The 24 is the six header words. For example, a fresh 512-byte list has low 512, count 0 and
  // free 488.
  EXPECT_EQ(list->free, list->low - 24 - 4 * list->count);
  EXPECT_EQ(list->empty, list->size - 1);
  // The last byte is kept as the shared empty string that gap entries point to.
  EXPECT_EQ(*ByteAt(list, list->empty), '\0');
}

TEST(ListAlloc, SizeIsAtLeast512) {
  struct Case {
    int request;
    uint32_t size;
  } cases[] = {{-5, 512}, {0, 512}, {100, 512}, {511, 512}, {512, 512}, {1000, 1000}};
  // Requests below 512, negative ones included, become 512; larger requests are kept as given.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.request);
    ListPtr list = NewList(c.request);
    EXPECT_EQ(list->size, c.size);
    EXPECT_EQ(list->count, 0u);
    EXPECT_EQ(list->free, c.size - 24);
    EXPECT_EQ(list->mode, static_cast<uint32_t>(SZLIST_UNSORTED));
    // low starts at size because no string bytes are used yet, even though the last byte already
    // holds the empty string.
    EXPECT_EQ(list->low, c.size);
    ExpectConsistent(list.get());
  }
}

TEST(ListInsert, EachPushTakesLengthPlusFiveAndFirstStringEndsAtLastByte) {
  ListPtr list = NewList();
  EXPECT_EQ(Push(list, "alpha"), 0);
  // Each push costs the string, its terminator and one 4-byte table word: "alpha" takes 5 + 1 + 4
  // = 10 of the 488 free bytes.
  EXPECT_EQ(list->free, 488u - 10);
  // The first string's terminator is the shared empty string byte.
  EXPECT_EQ(list->entry[0], 512u - 6);
  // An empty string still gets its own terminator byte and a table word, costing 1 + 4 = 5.
  EXPECT_EQ(Push(list, ""), 1);
  EXPECT_EQ(list->free, 488u - 10 - 5);
  EXPECT_EQ(Push(list, "be"), 2);
  EXPECT_EQ(list->free, 488u - 10 - 5 - 7);
  EXPECT_EQ(Entries(list.get()), (std::vector<std::string>{"alpha", "", "be"}));
  ExpectConsistent(list.get());
}

TEST(ListInsert, IndexPastTheEndFillsGapsThatFindNeverMatches) {
  ListPtr list = NewList();
  // Indexes 0 to 4 become gap entries that point at the empty byte, and each costs only its 4-byte
  // word.
  EXPECT_EQ(Insert(list, 5, "x"), 5);
  EXPECT_EQ(list->count, 6u);
  for (int i = 0; i < 5; ++i) {
    EXPECT_STREQ(SzTLIBSzListGet(list.get(), i), "");
    EXPECT_EQ(list->entry[i], list->empty);
  }
  EXPECT_STREQ(SzTLIBSzListGet(list.get(), 5), "x");
  // "x" takes 2 bytes plus a word (1 + 5), and the five gaps take 4 * 5, so 26 of the 488 bytes
  // are used.
  EXPECT_EQ(list->free, 488u - (1 + 5 + 4 * 5));
  // Find does not match entries at the shared empty offset, so the gaps never count as "".
  EXPECT_EQ(TLIBSzListFind(list.get(), ""), -1);
  EXPECT_EQ(TLIBSzListFind(list.get(), "x"), 5);
  ExpectConsistent(list.get());

  // A real empty string of its own is found.
  EXPECT_EQ(Push(list, ""), 6);
  EXPECT_EQ(TLIBSzListFind(list.get(), ""), 6);
}

TEST(ListInsert, InsertAndUnshiftMoveLaterEntriesUp) {
  ListPtr list = NewList();
  ASSERT_EQ(Push(list, "b"), 0);
  ASSERT_EQ(Push(list, "d"), 1);
  EXPECT_EQ(Insert(list, 1, "c"), 1);
  TLIBSZLIST *raw = list.release();
  // Unshift puts "a" at index 0 and moves the others up. It goes through a raw pointer because the
  // list may move.
  EXPECT_EQ(TLIBSzListUnshift(&raw, "a"), 0);
  list.reset(raw);
  EXPECT_EQ(Entries(list.get()), (std::vector<std::string>{"a", "b", "c", "d"}));
  ExpectConsistent(list.get());
}

TEST(ListInsert, DoublingKeepsEntriesInOrderAndLaysThemOutTopDown) {
  ListPtr list = NewList();
  std::vector<std::string> pushed;
  // Pushes until the first doubling from 512 to 1024, and each push must return the next index.
  while (list->size == 512) {
    pushed.push_back("entry-" + std::to_string(pushed.size()));
    ASSERT_EQ(Push(list, pushed.back().c_str()), static_cast<int>(pushed.size() - 1));
  }
  EXPECT_EQ(list->size, 1024u);
  EXPECT_EQ(Entries(list.get()), pushed);
  // Entry 0 ends at the new block's last byte, the others follow below it.
  uint32_t end = list->size;
  // For example, "entry-0" is 7 bytes plus its terminator, so entry 0 lies at 1024 - 8 = 1016 and
  // entry 1 ends just below it.
  for (uint32_t i = 0; i < list->count; ++i) {
    end -= static_cast<uint32_t>(pushed[i].size() + 1);
    EXPECT_EQ(list->entry[i], end) << i;
  }
  ExpectConsistent(list.get());
}

TEST(ListInsert, LongStringDoublesAsOftenAsNeeded) {
  ListPtr list = NewList();
  std::string big(3000, 'q');
  EXPECT_EQ(Push(list, "a"), 0);
  EXPECT_EQ(Push(list, big.c_str()), 1);
  // 3000 bytes do not fit in 1024 or 2048 after the header and "a", so the size doubles three
  // times, from 512 to 4096.
  EXPECT_EQ(list->size, 4096u);
  EXPECT_EQ(Entries(list.get()), (std::vector<std::string>{"a", big}));
  ExpectConsistent(list.get());
}

TEST(ListInsert, OwnStringSurvivesTheMove) {
  ListPtr list = NewList();
  std::string first(200, 'a');
  ASSERT_EQ(Push(list, first.c_str()), 0);
  ASSERT_EQ(Push(list, std::string(200, 'b').c_str()), 1);
  // Needs an expansion, which releases the block the argument lies in.
  ASSERT_EQ(Push(list, SzTLIBSzListGet(list.get(), 0)), 2);
  EXPECT_GT(list->size, 512u);
  EXPECT_EQ(SzTLIBSzListGet(list.get(), 2), first);
}

TEST(ListInsert, BadArgumentsLeaveTheListAlone) {
  ListPtr list = NewList();
  ASSERT_EQ(Push(list, "keep"), 0);
  // raw aliases the list without taking ownership. The failing calls must leave it unchanged,
  // which is checked at the end.
  TLIBSZLIST *raw = list.get();
  TLIBSZLIST *null_list = nullptr;
  struct Case {
    const char *what;
    TLIBSZLIST **plist;
    int index;
    const char *str;
  } cases[] = {
      {"null reference", nullptr, 0, "x"},
      {"null list", &null_list, 0, "x"},
      {"null string", &raw, 0, nullptr},
      {"negative index", &raw, -1, "x"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    TLIBErrSetCode(0);
    EXPECT_EQ(TLIBSzListInsert(c.plist, c.index, c.str), -1);
    EXPECT_EQ(TLIBErrGet(), ERR_BAD_PARAMETER);
  }
  TLIBErrSetCode(0);
  EXPECT_EQ(TLIBSzListPush(nullptr, "x"), -1);
  EXPECT_EQ(TLIBErrGet(), ERR_BAD_PARAMETER);
  TLIBErrSetCode(0);
  EXPECT_EQ(TLIBSzListUnshift(&null_list, "x"), -1);
  EXPECT_EQ(TLIBErrGet(), ERR_BAD_PARAMETER);
  EXPECT_EQ(raw, list.get());
  EXPECT_EQ(Entries(list.get()), std::vector<std::string>{"keep"});
}

TEST(ListInsert, IndexNoBlockCouldHoldFailsWithoutGrowing) {
  ListPtr list = NewList();
  ASSERT_EQ(Push(list, "keep"), 0);
  uint32_t free_before = list->free;
  TLIBSZLIST *raw = list.get();
  TLIBErrSetCode(0);
  // Gap fillers for a billion entries would need more than 4 GiB.
  EXPECT_EQ(TLIBSzListInsert(&raw, 1 << 30, "x"), -1);
  EXPECT_EQ(TLIBErrGet(), ERR_OUT_OF_MEMORY);
  // The list must stay in its block with its count and free space unchanged, since the call fails
  // before any growth.
  EXPECT_EQ(raw, list.get());
  EXPECT_EQ(list->count, 1u);
  EXPECT_EQ(list->free, free_before);
}

TEST(ListGet, IndexOutOfRange) {
  ListPtr list = NewList();
  ASSERT_EQ(Push(list, "a"), 0);
  struct Case {
    const TLIBSZLIST *list;
    int index;
  } cases[] = {{nullptr, 0}, {list.get(), -1}, {list.get(), 1}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.index);
    TLIBErrSetCode(0);
    EXPECT_EQ(SzTLIBSzListGet(c.list, c.index), nullptr);
    EXPECT_EQ(TLIBErrGet(), ERR_BAD_PARAMETER);
  }
}

TEST(ListRemove, GivesBackOneWordButNotTheStringBytes) {
  ListPtr list = NewList();
  for (const char *s : {"one", "two", "three"}) ASSERT_GE(Push(list, s), 0);
  uint32_t before = list->free;
  // Remove returns the removed string, which still lies in the block because its bytes are not
  // reclaimed.
  EXPECT_STREQ(SzTLIBSzListRemove(list.get(), 1), "two");
  // Only the table word comes back, so free rises by 4.
  EXPECT_EQ(list->free, before + 4);
  EXPECT_EQ(Entries(list.get()), (std::vector<std::string>{"one", "three"}));
  // Pushing "two" again costs 3 + 1 + 4 = 8, so free ends 4 below its value before the removal.
  ASSERT_EQ(Push(list, "two"), 2);
  EXPECT_EQ(list->free, before - 4);  // "two" + terminator taken once more
  ExpectConsistent(list.get());
}

TEST(ListRemove, ShiftAndPopTakeTheEnds) {
  ListPtr list = NewList();
  for (const char *s : {"a", "b", "c", "d"}) ASSERT_GE(Push(list, s), 0);
  // Shift takes index 0 and Pop takes the last index, each returning the string.
  EXPECT_STREQ(SzTLIBSzListShift(list.get()), "a");
  EXPECT_STREQ(SzTLIBSzListPop(list.get()), "d");
  EXPECT_EQ(Entries(list.get()), (std::vector<std::string>{"b", "c"}));
  EXPECT_STREQ(SzTLIBSzListPop(list.get()), "c");
  EXPECT_STREQ(SzTLIBSzListShift(list.get()), "b");
  EXPECT_EQ(list->count, 0u);
  ExpectConsistent(list.get());
}

TEST(ListRemove, EmptyListAndBadIndex) {
  ListPtr empty = NewList();
  ListPtr one = NewList();
  ASSERT_EQ(Push(one, "a"), 0);
  struct Case {
    const char *what;
    // Each case calls through a function that takes the list, so Remove with fixed indexes, Shift
    // and Pop all share one loop.
    const char *(*call)(TLIBSZLIST *);
    TLIBSZLIST *list;
  } cases[] = {
      {"remove from null", [](TLIBSZLIST *l) { return SzTLIBSzListRemove(l, 0); }, nullptr},
      {"remove from empty", [](TLIBSZLIST *l) { return SzTLIBSzListRemove(l, 0); }, empty.get()},
      {"remove past end", [](TLIBSZLIST *l) { return SzTLIBSzListRemove(l, 1); }, one.get()},
      {"remove negative", [](TLIBSZLIST *l) { return SzTLIBSzListRemove(l, -1); }, one.get()},
      {"shift empty", SzTLIBSzListShift, empty.get()},
      {"pop empty", SzTLIBSzListPop, empty.get()},
      {"pop null", SzTLIBSzListPop, nullptr},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    TLIBErrSetCode(0);
    EXPECT_EQ(c.call(c.list), nullptr);
    EXPECT_EQ(TLIBErrGet(), ERR_BAD_PARAMETER);
  }
  // The failed calls leave the one-entry list as it was.
  EXPECT_EQ(one->count, 1u);
}

TEST(ListExpand, CompactsRemovedBytesAndReleasesTheOldBlock) {
  ListPtr list = NewList();
  for (const char *s : {"aaaa", "bbbbbbbb", "cc"}) ASSERT_GE(Push(list, s), 0);
  ASSERT_NE(SzTLIBSzListRemove(list.get(), 1), nullptr);
  // Inserting at index 4 into a two-entry list adds gap entries at 2 and 3.
  ASSERT_EQ(Insert(list, 4, "d"), 4);  // gaps at 2 and 3
  // Expand takes the raw block and returns a new one. The pointer is released first so that the
  // owner does not also free the block Expand releases.
  TLIBSZLIST *grown = TLIBSzListExpand(list.release());
  ASSERT_NE(grown, nullptr);
  list.reset(grown);
  EXPECT_EQ(list->size, 1024u);
  // The removed "bbbbbbbb" is not carried into the new block.
  EXPECT_EQ(Entries(list.get()), (std::vector<std::string>{"aaaa", "cc", "", "", "d"}));
  // Strings are repacked top down in index order: "aaaa" ends at 1023, "cc" fills 1016..1018 and
  // "d" fills 1014..1015, while the gaps point at the empty byte.
  EXPECT_EQ(list->entry[0], 1024u - 5);
  EXPECT_EQ(list->entry[1], 1024u - 5 - 3);
  EXPECT_EQ(list->entry[2], list->empty);
  EXPECT_EQ(list->entry[4], 1024u - 5 - 3 - 2);
  // The 20 is the table words for five entries, and the 10 is the string bytes (5 + 3 + 2).
  EXPECT_EQ(list->free, 1024u - 24 - 4 * 5 - (5 + 3 + 2));
  ExpectConsistent(list.get());

  TLIBErrSetCode(0);
  EXPECT_EQ(TLIBSzListExpand(nullptr), nullptr);
  EXPECT_EQ(TLIBErrGet(), ERR_BAD_PARAMETER);
}

TEST(ListSet, ShorterStringReusesItsBytesLongerOneTakesNew) {
  ListPtr list = NewList();
  for (const char *s : {"medium", "x"}) ASSERT_GE(Push(list, s), 0);
  uint32_t offset = list->entry[0];
  uint32_t before = list->free;
  // "small" fits in the 7 bytes "medium" held, so the offset and the free space stay the same.
  EXPECT_EQ(Set(list, 0, "small"), 0);
  EXPECT_EQ(list->entry[0], offset);
  EXPECT_EQ(list->free, before);
  // "much longer" needs 12 new bytes, and the bytes it replaces are not given back.
  EXPECT_EQ(Set(list, 0, "much longer"), 0);
  EXPECT_EQ(list->free, before - 12);
  EXPECT_EQ(Entries(list.get()), (std::vector<std::string>{"much longer", "x"}));
  ExpectConsistent(list.get());
}

TEST(ListSet, LongerStringOnAFullListExpandsIt) {
  ListPtr list = NewList();
  // 488 free: one string of 483 bytes takes all of it.
  std::string filler(483, 'f');
  ASSERT_EQ(Push(list, filler.c_str()), 0);
  ASSERT_EQ(list->free, 0u);
  // One more byte fits neither in place nor in the free space, so Set expands the list to 1024
  // before storing the string.
  EXPECT_EQ(Set(list, 0, (filler + "g").c_str()), 0);
  EXPECT_EQ(list->size, 1024u);
  EXPECT_EQ(SzTLIBSzListGet(list.get(), 0), filler + "g");
  ExpectConsistent(list.get());
}

TEST(ListSet, BadArguments) {
  ListPtr list = NewList();
  ASSERT_EQ(Push(list, "a"), 0);
  TLIBSZLIST *raw = list.get();
  TLIBSZLIST *null_list = nullptr;
  struct Case {
    const char *what;
    TLIBSZLIST **plist;
    int index;
    const char *str;
  } cases[] = {
      {"null reference", nullptr, 0, "x"}, {"null list", &null_list, 0, "x"},
      {"null string", &raw, 0, nullptr},   {"negative index", &raw, -1, "x"},
      {"index at count", &raw, 1, "x"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    TLIBErrSetCode(0);
    EXPECT_EQ(TLIBSzListSet(c.plist, c.index, c.str), -1);
    EXPECT_EQ(TLIBErrGet(), ERR_BAD_PARAMETER);
  }
  EXPECT_EQ(Entries(list.get()), std::vector<std::string>{"a"});
}

TEST(ListFind, FirstEqualEntryOrMinusOne) {
  ListPtr list = NewList();
  for (const char *s : {"b", "a", "b"}) ASSERT_GE(Push(list, s), 0);
  EXPECT_EQ(TLIBSzListFind(list.get(), "b"), 0);
  EXPECT_EQ(TLIBSzListFind(list.get(), "a"), 1);
  TLIBErrSetCode(0);
  EXPECT_EQ(TLIBSzListFind(list.get(), "c"), -1);
  EXPECT_EQ(TLIBErrGet(), 0);  // absence is no failure
  EXPECT_EQ(TLIBSzListFind(nullptr, "a"), -1);
  EXPECT_EQ(TLIBErrGet(), ERR_BAD_PARAMETER);
  TLIBErrSetCode(0);
  EXPECT_EQ(TLIBSzListFind(list.get(), nullptr), -1);
  EXPECT_EQ(TLIBErrGet(), ERR_BAD_PARAMETER);
}

TEST(ListClear, EmptiesAndKeepsTheMode) {
  // A request of 2000 is kept as the size, so Clear must restore low and free from that size.
  ListPtr list = NewList(2000);
  ASSERT_EQ(TLIBSzListSetMode(list.get(), SZLIST_SORTED), 0);
  for (const char *s : {"a", "b"}) ASSERT_GE(Push(list, s), 0);
  // Clear drops every entry and resets low and free, keeping the size and the mode.
  TLIBSzListClear(list.get());
  EXPECT_EQ(list->count, 0u);
  EXPECT_EQ(list->low, 2000u);
  EXPECT_EQ(list->free, 2000u - 24);
  EXPECT_EQ(list->mode, static_cast<uint32_t>(SZLIST_SORTED));
  EXPECT_EQ(Push(list, "c"), 0);
  // After clearing, the first string again ends at the last byte, which puts "c" at 1998.
  EXPECT_EQ(list->entry[0], 2000u - 2);
  TLIBSzListClear(nullptr);
}

TEST(ListMove, OneMemoryCopyGivesAWorkingList) {
  ListPtr list = NewList();
  for (const char *s : {"first", "second", "third"}) ASSERT_GE(Push(list, s), 0);
  ASSERT_NE(SzTLIBSzListRemove(list.get(), 0), nullptr);

  // Offsets are relative to the block, so a plain byte copy is a complete list. The copy comes
  // from malloc and is then handed to an owner that calls TLIBSzListFree.
  auto *copy = static_cast<TLIBSZLIST *>(std::malloc(list->size));
  ASSERT_NE(copy, nullptr);
  std::memcpy(copy, list.get(), list->size);
  list.reset();  // the original block is gone
  ListPtr moved(copy, &TLIBSzListFree);

  EXPECT_EQ(Entries(moved.get()), (std::vector<std::string>{"second", "third"}));
  EXPECT_EQ(TLIBSzListFind(moved.get(), "third"), 1);
  std::vector<std::string> want = {"second", "third"};
  // Grows the copy until its first doubling, showing that expansion works on it too.
  while (moved->size == 512) {
    want.push_back(std::string(40, static_cast<char>('a' + want.size())));
    ASSERT_GE(Push(moved, want.back().c_str()), 0);
  }
  EXPECT_EQ(Entries(moved.get()), want);
  ExpectConsistent(moved.get());
}

}  // namespace

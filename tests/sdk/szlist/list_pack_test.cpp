// The stored form of a list: exact bytes, round trip and refused input.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "list_owner.h"
#include "tavo/owners.h"
#include "tavosdk/base.h"
#include "tavosdk/szlist.h"

namespace {

using BytesPtr = tavo::MallocPtr<unsigned char>;
using tavo::testing::Entries;
using tavo::testing::ListPtr;
using tavo::testing::Push;

ListPtr NewList() { return tavo::testing::AllocList(0); }

// Hands the packed copy to an owner from tavo/owners.h. A refused pack gives an owner holding
// null, which the tests compare with nullptr.
BytesPtr Pack(const TLIBSZLIST *list, size_t len) {
  return tavo::OwnMalloc(static_cast<unsigned char *>(TAVOListDBPack(list, len)));
}

// Writes v most significant byte first, the order the packed header uses. For example, 476 becomes
// 00 00 01 DC.
void PutBE32(std::vector<unsigned char> &bytes, size_t at, uint32_t v) {
  bytes[at] = static_cast<unsigned char>(v >> 24);
  bytes[at + 1] = static_cast<unsigned char>(v >> 16);
  bytes[at + 2] = static_cast<unsigned char>(v >> 8);
  bytes[at + 3] = static_cast<unsigned char>(v);
}

TEST(ListPack, SmallListHasExactBigEndianBytes) {
  ListPtr list = NewList();
  ASSERT_EQ(Push(list, "ab"), 0);
  ASSERT_EQ(Push(list, "c"), 1);
  BytesPtr packed = Pack(list.get(), list->size);
  ASSERT_NE(packed, nullptr);

  // The header is six 4-byte words (24 bytes), followed by one offset word per entry, so with two
  // entries the table ends at byte 32.
  const unsigned char header[] = {
      0x00, 0x00, 0x02, 0x00,  // size 512
      0x00, 0x00, 0x00, 0x02,  // count 2
      0x00, 0x00, 0x01, 0xDB,  // free 512 - 24 - 2 * 4 - 5 = 475
      0x00, 0x00, 0x00, 0x00,  // mode unsorted
      0x00, 0x00, 0x01, 0xFB,  // low 507
      0x00, 0x00, 0x01, 0xFF,  // empty 511
      0x00, 0x00, 0x01, 0xFD,  // entry 0: "ab" at 509
      0x00, 0x00, 0x01, 0xFB,  // entry 1: "c" at 507
  };
  EXPECT_EQ(std::memcmp(packed.get(), header, sizeof header), 0);
  const unsigned char strings[] = {'c', 0, 'a', 'b', 0};
  // Strings sit at the top of the block, newer ones below older ones: "c" fills 507..508 and "ab"
  // fills 509..511, with its terminator on the last byte.
  EXPECT_EQ(std::memcmp(packed.get() + 507, strings, sizeof strings), 0);
  // Everything from the end of the table up to low is free space, and it is packed as zeros.
  for (size_t i = sizeof header; i < 507; ++i) ASSERT_EQ(packed.get()[i], 0) << i;
}

TEST(ListPack, RoundTripKeepsEntriesModeAndFigures) {
  ListPtr list = NewList();
  ASSERT_EQ(TLIBSzListSetMode(list.get(), SZLIST_SORTED), 0);
  std::vector<std::string> want;
  // i * 7919 % 1000 equals i * 919 % 1000, and 919 shares no factor with 1000, so the 60 names are
  // all distinct.
  for (int i = 0; i < 60; ++i) {
    want.push_back("name" + std::to_string(i * 7919 % 1000));
    ASSERT_GE(Push(list, want.back().c_str()), 0);
  }
  // Removing an entry leaves its string bytes in the block, so the round trip also carries bytes
  // that no entry uses.
  ASSERT_NE(SzTLIBSzListRemove(list.get(), 3), nullptr);
  BytesPtr packed = Pack(list.get(), list->size);
  ASSERT_NE(packed, nullptr);
  ListPtr back(TAVOListDBUnpack(packed.get(), list->size), &TLIBSzListFree);
  ASSERT_NE(back, nullptr);
  // Byte-for-byte equality shows that unpacking restores the in-memory block exactly: header,
  // table and unused string bytes alike.
  EXPECT_EQ(std::memcmp(back.get(), list.get(), list->size), 0);
  EXPECT_EQ(Entries(back.get()), Entries(list.get()));
  // "name0" sorts before every other name, so finding it at 0 shows that the sorted order came
  // back with the entries.
  EXPECT_EQ(TLIBSzListFind(back.get(), "name0"), 0);
  // The unpacked list goes on growing like any other.
  ASSERT_GE(Push(back, std::string(2000, 'z').c_str()), 0);
  EXPECT_EQ(back->count, list->count + 1);
}

// Every case must fail with ERR_BAD_PARAMETER. A length shorter than the 512-byte block (100) and
// one past it (4096) are both refused.
TEST(ListPack, RefusesNullZeroAndPartialLengths) {
  ListPtr list = NewList();
  ASSERT_EQ(Push(list, "a"), 0);
  struct Case {
    const char *what;
    const TLIBSZLIST *list;
    size_t len;
  } cases[] = {{"null list", nullptr, 512},
               {"zero length", list.get(), 0},
               {"short", list.get(), 100},
               {"past the block", list.get(), 4096}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    TLIBErrSetCode(0);
    EXPECT_EQ(Pack(c.list, c.len), nullptr);
    EXPECT_EQ(TLIBErrGet(), ERR_BAD_PARAMETER);
  }
}

TEST(ListUnpack, RefusesBytesThatDescribeNoList) {
  ListPtr list = NewList();
  ASSERT_EQ(Push(list, "ab"), 0);
  ASSERT_EQ(Push(list, "c"), 1);
  BytesPtr packed = Pack(list.get(), 512);
  ASSERT_NE(packed, nullptr);
  // The packed bytes of "ab" and "c" are the valid base: low 507, empty 511, and entries at 509
  // and 507, as in the exact-bytes test.
  const std::vector<unsigned char> good(packed.get(), packed.get() + 512);

  // Word offsets follow the header: 0 size, 4 count, 8 free, 12 mode, 16 low, 20 empty, then 24
  // and 28 for the two entries. For example, free 476 is one more than the 475 the other figures
  // imply, low 20 falls inside the 32-byte header and table, and entry 0 at 100 lies below low
  // 507.
  struct Case {
    const char *what;
    size_t word;  // byte offset of the word to change, or SIZE_MAX
    uint32_t value;
    size_t len;
  } cases[] = {
      {"length differs from size", SIZE_MAX, 0, 511},
      {"too short for a header", SIZE_MAX, 0, 20},
      {"size word differs", 0, 1024, 512},
      {"count beyond the block", 4, 200, 512},
      {"free does not match", 8, 476, 512},
      {"unknown mode", 12, 2, 512},
      {"low past the end", 16, 513, 512},
      {"low inside the table", 16, 20, 512},
      {"empty not the last byte", 20, 510, 512},
      {"entry below low", 24, 100, 512},
      {"entry past the end", 28, 512, 512},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts from a fresh copy, so only one word or the length is wrong at a time.
    std::vector<unsigned char> bytes = good;
    if (c.word != SIZE_MAX) PutBE32(bytes, c.word, c.value);
    TLIBErrSetCode(0);
    EXPECT_EQ(TAVOListDBUnpack(bytes.data(), c.len), nullptr);
    EXPECT_EQ(TLIBErrGet(), ERR_BAD_PARAMETER);
  }

  std::vector<unsigned char> unterminated = good;
  // The last byte must hold the shared empty string's terminator. Replacing it also leaves the
  // topmost string "ab" unterminated.
  unterminated[511] = 'x';
  TLIBErrSetCode(0);
  EXPECT_EQ(TAVOListDBUnpack(unterminated.data(), 512), nullptr);
  EXPECT_EQ(TLIBErrGet(), ERR_BAD_PARAMETER);

  TLIBErrSetCode(0);
  EXPECT_EQ(TAVOListDBUnpack(nullptr, 512), nullptr);
  EXPECT_EQ(TLIBErrGet(), ERR_BAD_PARAMETER);

  // The unchanged bytes, given with a length equal to their size word, are accepted.
  ListPtr ok(TAVOListDBUnpack(good.data(), 512), &TLIBSzListFree);
  ASSERT_NE(ok, nullptr);
  EXPECT_EQ(Entries(ok.get()), (std::vector<std::string>{"ab", "c"}));
}

}  // namespace

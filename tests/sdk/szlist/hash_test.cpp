// String hashes: home slots, probing, tombstones, growth, clear, key lists.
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

using HashPtr = std::unique_ptr<TLIBSZHASH, decltype(&TLIBSzHashFree)>;
using tavo::testing::ListPtr;

constexpr uint32_t kSpace31 = 20 + 8 * 31;  // offset of the string space with 31 slots

HashPtr NewHash(int capacity = 0) {
  HashPtr hash(TLIBSzHashAlloc(capacity), &TLIBSzHashFree);
  EXPECT_NE(hash, nullptr);
  return hash;
}

int Set(HashPtr &hash, const char *key, const char *value) {
  TLIBSZHASH *raw = hash.release();
  int r = TLIBSzHashSetValue(&raw, key, value);
  hash.reset(raw);
  return r;
}

std::string Get(const HashPtr &hash, const char *key) {
  const char *v = SzTLIBSzHashGetValue(hash.get(), key);
  return v == nullptr ? "<absent>" : v;
}

TEST(HashAlloc, ThirtyOneSlotsAndAtLeast512Bytes) {
  struct Case {
    int request;
    uint32_t capacity;
  } cases[] = {{-1, 512}, {0, 512}, {511, 512}, {1000, 1000}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.request);
    HashPtr hash = NewHash(c.request);
    EXPECT_EQ(hash->capacity, c.capacity);
    EXPECT_EQ(hash->free, c.capacity);
    EXPECT_EQ(hash->slots, 31u);
    EXPECT_EQ(hash->count, 0u);
    EXPECT_EQ(hash->next, kSpace31);
    for (uint32_t i = 0; i < 31; ++i) EXPECT_TRUE(hash->slot[i].key == 0 && hash->slot[i].value == 0);
  }
}

TEST(HashSet, KeyLandsOnItsHomeSlotInAnEmptyTable) {
  struct Case {
    const char *key;
    int home;
  } cases[] = {
      {"abcd", 5},   // 0x61626364 % 31
      {"ab", 12},    // 0x61620000 % 31
      {"abcde", 9},  // 0x61626364 + 0x65000000
      {"", 0},      {"key1", 17}, {"zz", 26},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.key);
    HashPtr hash = NewHash();
    EXPECT_EQ(Set(hash, c.key, "v"), c.home);
    EXPECT_EQ(Get(hash, c.key), "v");
  }
}

TEST(HashSet, InsertTakesKeyAndValueBytesAndCopiesThemAfterTheSlots) {
  HashPtr hash = NewHash();
  ASSERT_EQ(Set(hash, "abcd", "value"), 5);
  EXPECT_EQ(hash->count, 1u);
  EXPECT_EQ(hash->free, 512u - 11);
  EXPECT_EQ(hash->next, kSpace31 + 11);
  EXPECT_EQ(hash->slot[5].key, kSpace31);
  EXPECT_EQ(hash->slot[5].value, kSpace31 + 5);
  EXPECT_EQ(std::memcmp(reinterpret_cast<const char *>(hash.get()) + kSpace31, "abcd\0value", 11), 0);
}

TEST(HashSet, ReplaceInPlaceWhenNoLongerElseAppend) {
  HashPtr hash = NewHash();
  ASSERT_EQ(Set(hash, "ab", "12345"), 12);
  uint32_t value_at = hash->slot[12].value;
  uint32_t next = hash->next;
  EXPECT_EQ(Set(hash, "ab", "123"), 12);
  EXPECT_EQ(hash->slot[12].value, value_at);
  EXPECT_EQ(hash->next, next);
  EXPECT_EQ(Get(hash, "ab"), "123");

  EXPECT_EQ(Set(hash, "ab", "1234567"), 12);
  EXPECT_EQ(hash->slot[12].value, next);
  EXPECT_EQ(hash->next, next + 8);
  EXPECT_EQ(hash->count, 1u);
  EXPECT_EQ(Get(hash, "ab"), "1234567");
}

TEST(HashSet, CollidingKeysProbeForwardAndWrap) {
  HashPtr hash = NewHash();
  // All three have home slot 30, the last one.
  EXPECT_EQ(Set(hash, "kaz", "1"), 30);
  EXPECT_EQ(Set(hash, "kbr", "2"), 0);
  EXPECT_EQ(Set(hash, "kcj", "3"), 1);
  EXPECT_EQ(Get(hash, "kaz"), "1");
  EXPECT_EQ(Get(hash, "kbr"), "2");
  EXPECT_EQ(Get(hash, "kcj"), "3");
  EXPECT_EQ(Get(hash, "kdb"), "<absent>");  // same home, probes to the empty slot 2
}

TEST(HashRemove, LeavesATombstoneThatLookupsStepOver) {
  HashPtr hash = NewHash();
  // "abcd", "kas" and "kbk" share home slot 5.
  ASSERT_EQ(Set(hash, "abcd", "a"), 5);
  ASSERT_EQ(Set(hash, "kas", "k"), 6);
  EXPECT_STREQ(SzTLIBSzHashRemove(hash.get(), "abcd"), "a");
  EXPECT_EQ(hash->count, 1u);
  EXPECT_EQ(hash->slot[5].key, 0u);
  EXPECT_NE(hash->slot[5].value, 0u);
  EXPECT_EQ(Get(hash, "kas"), "k");  // found past the tombstone

  // A tombstone in the home slot itself is not reused.
  EXPECT_EQ(Set(hash, "kbk", "b"), 7);
  EXPECT_EQ(Get(hash, "kbk"), "b");
  EXPECT_EQ(Get(hash, "abcd"), "<absent>");
  EXPECT_EQ(SzTLIBSzHashRemove(hash.get(), "abcd"), nullptr);

  // Removing "kas" frees slot 6, which the next colliding key takes.
  ASSERT_STREQ(SzTLIBSzHashRemove(hash.get(), "kas"), "k");
  EXPECT_EQ(Set(hash, "abcd", "again"), 6);
  EXPECT_EQ(Get(hash, "abcd"), "again");
  EXPECT_EQ(Get(hash, "kbk"), "b");
}

TEST(HashSet, TwentyFifthKeyRebuildsTo119SlotsThen471) {
  HashPtr hash = NewHash();
  std::vector<std::string> keys;
  auto add = [&] {
    keys.push_back("user" + std::to_string(keys.size()));
    ASSERT_GE(Set(hash, keys.back().c_str(), ("v" + keys.back()).c_str()), 0);
  };
  for (int i = 0; i < 24; ++i) add();
  EXPECT_EQ(hash->slots, 31u);
  add();
  EXPECT_EQ(hash->slots, 119u);
  EXPECT_EQ(hash->count, 25u);
  while (hash->slots == 119) add();
  EXPECT_EQ(hash->slots, 471u);
  EXPECT_EQ(keys.size(), 91u);  // 90 of 119 live leave less than a quarter free
  for (const std::string &k : keys) EXPECT_EQ(Get(hash, k.c_str()), "v" + k);
}

TEST(HashSet, StringSpaceGrowsByTheFormula) {
  HashPtr hash = NewHash();
  // No key yet: capacity grows by (31 - 0) * need + need.
  std::string value(600, 'v');
  ASSERT_GE(Set(hash, "k", value.c_str()), 0);
  uint32_t need = 1 + 600 + 2;
  EXPECT_EQ(hash->capacity, 512u + 31 * need + need);
  EXPECT_EQ(hash->free, hash->capacity - need);
  EXPECT_EQ(hash->slots, 31u);

  // Two keys: capacity grows by (31 - 2) * (capacity / 2) + need. Free equal
  // to the need also grows.
  HashPtr small = NewHash();
  ASSERT_GE(Set(small, "a", std::string(200, 'x').c_str()), 0);
  ASSERT_GE(Set(small, "b", std::string(200, 'y').c_str()), 0);
  ASSERT_EQ(small->free, 512u - 2 * 203);
  std::string exact(small->free - 3, 'z');  // key "c": 1 + len + 2 = free
  ASSERT_GE(Set(small, "c", exact.c_str()), 0);
  EXPECT_EQ(small->capacity, 512u + 29 * (512 / 2) + 106);
  EXPECT_EQ(Get(small, "a"), std::string(200, 'x'));
  EXPECT_EQ(Get(small, "c"), exact);
  // The rebuild laid out a and b again, then c followed them.
  EXPECT_EQ(small->free, small->capacity - 2 * 203 - 106);
}

TEST(HashGet, CollidingKeysWithLongCommonPrefixesStayApart) {
  HashPtr hash = NewHash();
  // Keys of 6 to 9 bytes that share their first 6 to 8 bytes and their home
  // slot (14, 21 or 27), so that lookups compare them with one another.
  struct Case {
    const char *key;
    int slot;
  } stored[] = {
      // A longer key first, so that looking up the shorter one meets it.
      {"abcdefg>", 14},  {"abcdefg", 15},  {"abcdefH", 16},  {"abcdefgh>", 21}, {"abcdefgh]", 22},
      {"abcdefgEF", 23}, {"abcdefgE", 24}, {"abcdefgh", 25}, {"abcdef>", 27},   {"abcdef", 28},
  };
  for (const Case &c : stored)
    EXPECT_EQ(Set(hash, c.key, (std::string("=") + c.key).c_str()), c.slot) << c.key;
  for (const Case &c : stored) EXPECT_EQ(Get(hash, c.key), std::string("=") + c.key);
  for (const char *absent :
       {"abcdefg]", "abcdef)", "abcdefgh|", "abcdefgd", "abcdefgdF", "abcdeG", "abcdef]"}) {
    EXPECT_EQ(Get(hash, absent), "<absent>") << absent;
  }
}

TEST(HashGet, KeyInTheLastBytesOfTheBlock) {
  HashPtr hash = NewHash();
  ASSERT_GE(Set(hash, "a", std::string(502, 'v').c_str()), 0);
  ASSERT_EQ(hash->free, 7u);
  int at = Set(hash, "b", "c");
  ASSERT_GE(at, 0);
  ASSERT_EQ(hash->capacity, 512u);
  EXPECT_EQ(hash->slot[at].key, kSpace31 + 512 - 7);  // "b\0c\0" within the last 8 bytes
  EXPECT_EQ(Get(hash, "b"), "c");
  EXPECT_EQ(Get(hash, "a"), std::string(502, 'v'));
  EXPECT_EQ(Get(hash, "bc"), "<absent>");
}

TEST(HashSet, OwnValueSurvivesTheRebuild) {
  HashPtr hash = NewHash();
  std::string big(400, 'b');
  ASSERT_GE(Set(hash, "a", big.c_str()), 0);
  // Storing the hash's own value under a new key needs a rebuild, which
  // releases the block the argument points into.
  ASSERT_GE(Set(hash, "b", SzTLIBSzHashGetValue(hash.get(), "a")), 0);
  EXPECT_EQ(Get(hash, "b"), big);
}

TEST(HashSet, NullArgumentsFail) {
  HashPtr hash = NewHash();
  TLIBSZHASH *raw = hash.get();
  TLIBSZHASH *null_hash = nullptr;
  EXPECT_EQ(TLIBSzHashSetValue(nullptr, "k", "v"), -1);
  EXPECT_EQ(TLIBSzHashSetValue(&null_hash, "k", "v"), -1);
  EXPECT_EQ(TLIBSzHashSetValue(&raw, nullptr, "v"), -1);
  EXPECT_EQ(TLIBSzHashSetValue(&raw, "k", nullptr), -1);
  EXPECT_EQ(hash->count, 0u);

  // Lookups of nothing record nothing.
  TLIBErrSetCode(0);
  EXPECT_EQ(SzTLIBSzHashGetValue(nullptr, "k"), nullptr);
  EXPECT_EQ(SzTLIBSzHashGetValue(hash.get(), nullptr), nullptr);
  EXPECT_EQ(SzTLIBSzHashGetValue(hash.get(), "k"), nullptr);
  EXPECT_EQ(SzTLIBSzHashRemove(nullptr, "k"), nullptr);
  EXPECT_EQ(TLIBErrGet(), 0);
}

TEST(HashClear, TurnsUsedSlotsIntoTombstonesAndReusesTheSpace) {
  HashPtr hash = NewHash();
  ASSERT_EQ(Set(hash, "abcd", "1"), 5);
  ASSERT_EQ(Set(hash, "kas", "2"), 6);
  ASSERT_EQ(Set(hash, "ab", "3"), 12);
  TLIBSzHashClear(hash.get());
  EXPECT_EQ(hash->count, 0u);
  EXPECT_EQ(hash->free, 512u);
  EXPECT_EQ(hash->next, kSpace31);
  for (uint32_t i : {5u, 6u, 12u}) {
    EXPECT_EQ(hash->slot[i].key, 0u) << i;
    EXPECT_NE(hash->slot[i].value, 0u) << i;
  }
  EXPECT_EQ(Get(hash, "abcd"), "<absent>");
  EXPECT_EQ(Get(hash, "ab"), "<absent>");

  // Home slot 5 is a tombstone: the key goes to the next keyless slot, 6.
  EXPECT_EQ(Set(hash, "abcd", "new"), 6);
  EXPECT_EQ(hash->slot[6].key, kSpace31);
  EXPECT_EQ(Get(hash, "abcd"), "new");
  TLIBSzHashClear(nullptr);
}

TEST(HashEnumKey, CountsAndListsLiveKeysInSlotOrder) {
  HashPtr hash = NewHash();
  for (const char *k : {"ab", "abcd", "kas", "zz"}) ASSERT_GE(Set(hash, k, "v"), 0);
  ASSERT_NE(SzTLIBSzHashRemove(hash.get(), "kas"), nullptr);
  EXPECT_EQ(TLIBSzHashEnumKey(hash.get(), nullptr), 3);

  ListPtr list = tavo::testing::AllocList(0);
  ASSERT_NE(list, nullptr);
  TLIBSZLIST *raw = list.release();
  EXPECT_EQ(TLIBSzHashEnumKey(hash.get(), &raw), 3);
  list.reset(raw);
  ASSERT_EQ(list->count, 3u);
  EXPECT_STREQ(SzTLIBSzListGet(list.get(), 0), "abcd");  // slot 5
  EXPECT_STREQ(SzTLIBSzListGet(list.get(), 1), "ab");    // slot 12
  EXPECT_STREQ(SzTLIBSzListGet(list.get(), 2), "zz");    // slot 26

  TLIBErrSetCode(0);
  EXPECT_EQ(TLIBSzHashEnumKey(nullptr, nullptr), -1);
  EXPECT_EQ(TLIBErrGet(), ERR_BAD_PARAMETER);
  TLIBSZLIST *none = nullptr;
  EXPECT_EQ(TLIBSzHashEnumKey(hash.get(), &none), -1);  // the push fails
}

TEST(HashMove, OneMemoryCopyGivesAWorkingHash) {
  HashPtr hash = NewHash();
  for (int i = 0; i < 40; ++i) {
    std::string k = "k" + std::to_string(i);
    ASSERT_GE(Set(hash, k.c_str(), ("v" + std::to_string(i)).c_str()), 0);
  }
  ASSERT_NE(SzTLIBSzHashRemove(hash.get(), "k7"), nullptr);
  size_t bytes = 20 + 8 * size_t{hash->slots} + hash->capacity;
  auto *copy = static_cast<TLIBSZHASH *>(std::malloc(bytes));
  ASSERT_NE(copy, nullptr);
  std::memcpy(copy, hash.get(), bytes);
  hash.reset(copy);  // releases the original block

  for (int i = 0; i < 40; ++i) {
    std::string k = "k" + std::to_string(i);
    EXPECT_EQ(Get(hash, k.c_str()), i == 7 ? "<absent>" : "v" + std::to_string(i));
  }
  ASSERT_GE(Set(hash, "k7", "back"), 0);
  EXPECT_EQ(Get(hash, "k7"), "back");
}

}  // namespace

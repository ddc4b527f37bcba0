// A string list held by a unique_ptr, and the list operations that may move
// it, called through the owner.
#ifndef TESTS_SDK_LIST_OWNER_H
#define TESTS_SDK_LIST_OWNER_H

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tavosdk/szlist.h"

namespace tavo::testing {

using ListPtr = std::unique_ptr<TLIBSZLIST, decltype(&TLIBSzListFree)>;

// Wraps the new block so TLIBSzListFree releases it. A failed allocation is recorded as a test
// failure, but the owner is still returned, holding null.
inline ListPtr AllocList(int size) {
  ListPtr list(PtlTLIBSzListAlloc(size), &TLIBSzListFree);
  EXPECT_NE(list, nullptr);
  return list;
}

// Ownership is given up for the call because a push may move the list to a larger block and free
// the old one. Reset then adopts whatever pointer the call left, old or new. Insert and Set below
// work the same way.
inline int Push(ListPtr &list, const char *str) {
  TLIBSZLIST *raw = list.release();
  int r = TLIBSzListPush(&raw, str);
  list.reset(raw);
  return r;
}

inline int Insert(ListPtr &list, int index, const char *str) {
  TLIBSZLIST *raw = list.release();
  int r = TLIBSzListInsert(&raw, index, str);
  list.reset(raw);
  return r;
}

inline int Set(ListPtr &list, int index, const char *str) {
  TLIBSZLIST *raw = list.release();
  int r = TLIBSzListSet(&raw, index, str);
  list.reset(raw);
  return r;
}

// Copies the string at each index from 0 to count - 1 into a vector, so that a whole list can be
// compared in one assertion.
inline std::vector<std::string> Entries(const TLIBSZLIST *list) {
  std::vector<std::string> out;
  for (uint32_t i = 0; i < list->count; ++i) out.emplace_back(SzTLIBSzListGet(list, static_cast<int>(i)));
  return out;
}

}  // namespace tavo::testing

#endif

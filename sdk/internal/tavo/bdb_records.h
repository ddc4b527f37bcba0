// Record-store chores the account caches share. Errors are recorded under
// the module of the operation that includes this header (after
// "tavo/error.h").
#ifndef TAVO_INTERNAL_BDB_RECORDS_H
#define TAVO_INTERNAL_BDB_RECORDS_H

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "tavosdk/bdb.h"

namespace tavo {

// Removes the records a store holds (bookkeeping records stay), so that a
// build into files that already held a cache neither keeps entries the
// text files no longer have nor repeats a record of a key that allows
// duplicates. 0, or -1 with the store's code.
[[nodiscard]] inline int ClearStore(TAVOBDB *store) {
  std::vector<std::string> keys;
  void *key = nullptr;
  uint32_t key_cap = 0;
  void *value = nullptr;
  uint32_t value_cap = 0;
  int result = TAVOBDbCursorSetType(store, TAVO_BDB_CURSOR_FIRST);
  bool first = true;
  while (result == 0) {
    if (TAVOBDbCursorGet(store, 1, &key, &key_cap, &value, &value_cap) < 0) {
      if (TLIBErrGet() != ERR_NO_MORE_RECORDS) result = -1;
      break;
    }
    keys.emplace_back(static_cast<const char *>(key), key_cap);
    if (first) {
      first = false;
      result = TAVOBDbCursorSetType(store, TAVO_BDB_CURSOR_NEXT);
    }
  }
  std::free(key);
  std::free(value);
  if (result < 0) return -1;
  for (const std::string &k : keys) {
    if (TAVOBDbDelete(store, k.data(), static_cast<uint32_t>(k.size())) < 0 && TLIBErrGet() != ERR_NOT_FOUND)
      return -1;
  }
  return 0;
}

}  // namespace tavo

#endif

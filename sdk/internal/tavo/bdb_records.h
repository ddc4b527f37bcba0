// Record-store chores the account caches share: the buffers of a cursor
// walk, and emptying a store. Errors are recorded under
// the module of the operation that includes this header (after
// "tavo/error.h").
#ifndef TAVO_INTERNAL_BDB_RECORDS_H
#define TAVO_INTERNAL_BDB_RECORDS_H

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tavosdk/bdb.h"

namespace tavo {

// The key and the value a cursor read last, in buffers the store grows
// from one read to the next and this owner frees.
class CursorRecord {
 public:
  CursorRecord() = default;
  CursorRecord(const CursorRecord &) = delete;
  CursorRecord &operator=(const CursorRecord &) = delete;
  ~CursorRecord() {
    std::free(key_);
    std::free(value_);
  }

  // Reads the record at store's cursor (skip_special as TAVOBDbCursorGet:
  // 1 passes over the bookkeeping records). 0, or -1 with the store's code
  // (ERR_NO_MORE_RECORDS at the end of the walk).
  [[nodiscard]] int Read(TAVOBDB *store, int skip_special) {
    return TAVOBDbCursorGet(store, skip_special, &key_, &key_cap_, &value_, &value_cap_);
  }

  // The buffers as read (null before the first read) and their sizes.
  const void *key() const { return key_; }
  uint32_t key_size() const { return key_cap_; }
  const void *value() const { return value_; }
  uint32_t value_size() const { return value_cap_; }

  // The key's and the value's text, up to the first NUL.
  std::string Key() const { return Text(key_, key_cap_); }
  std::string Value() const { return Text(value_, value_cap_); }

 private:
  static std::string Text(const void *buf, uint32_t cap) {
    const char *text = static_cast<const char *>(buf);
    return text == nullptr ? std::string() : std::string(text, strnlen(text, cap));
  }

  void *key_ = nullptr;
  uint32_t key_cap_ = 0;
  void *value_ = nullptr;
  uint32_t value_cap_ = 0;
};

// Removes the records a store holds (bookkeeping records stay), so that a
// build into files that already held a cache neither keeps entries the
// text files no longer have nor repeats a record of a key that allows
// duplicates. 0, or -1 with the store's code.
[[nodiscard]] inline int ClearStore(TAVOBDB *store) {
  std::vector<std::string> keys;
  CursorRecord record;
  int result = TAVOBDbCursorSetType(store, TAVO_BDB_CURSOR_FIRST);
  bool first = true;
  while (result == 0) {
    if (record.Read(store, 1) < 0) {
      if (TLIBErrGet() != ERR_NO_MORE_RECORDS) result = -1;
      break;
    }
    keys.emplace_back(static_cast<const char *>(record.key()), record.key_size());
    if (first) {
      first = false;
      result = TAVOBDbCursorSetType(store, TAVO_BDB_CURSOR_NEXT);
    }
  }
  if (result < 0) return -1;
  for (const std::string &k : keys) {
    if (TAVOBDbDelete(store, k.data(), static_cast<uint32_t>(k.size())) < 0 && TLIBErrGet() != ERR_NOT_FOUND)
      return -1;
  }
  return 0;
}

}  // namespace tavo

#endif

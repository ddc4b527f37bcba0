// Choosing an id no local account has in an account cache's id store.
#define TAVO_MODULE "account_cache_free_id"
#include "tavo/error.h"

#include <cstdint>
#include <string>

#include "tavo/account_cache.h"
#include "tavo/bdb_records.h"
#include "tavo/user_db.h"
#include "tavo/user_record.h"

namespace tavo {
namespace {

// The highest id of the store: 0 and *id set, 1 when the store holds no
// account, -1 when it cannot be read.
int LastId(TAVOBDB *store, int32_t *id) {
  if (TAVOBDbCursorSetType(store, TAVO_BDB_CURSOR_LAST) < 0) return -1;
  CursorRecord record;
  if (record.Read(store, 1) < 0) return TLIBErrGet() == ERR_NO_MORE_RECORDS ? 1 : -1;
  // A key that is not a number counts as no usable last id.
  if (!ParseInt32(record.Key(), id)) *id = 0;
  return 0;
}

}  // namespace

int FreeId(TAVOBDB *ids, const FreeIdRange &range) {
  int32_t last = 0;
  const int found = LastId(ids, &last);
  if (found < 0) return -1;
  // With no account at all, a kind that counts from the last id hands out
  // none.
  if (found == 1 && !range.free_when_empty) {
    TAVO_ERR(range.none_free);
    return -1;
  }
  const int32_t start = found == 0 && last >= range.first && last < range.last ? last + 1 : range.first;
  int32_t id = start;
  do {
    std::string name;
    if (GetRecord(ids, UidKey(id), name) < 0) {
      if (TLIBErrGet() == ERR_NOT_FOUND) return id;
      return -1;
    }
    id = id == range.last ? range.first : id + 1;
  } while (id != start);
  TAVO_ERR(range.none_free);
  return -1;
}

}  // namespace tavo

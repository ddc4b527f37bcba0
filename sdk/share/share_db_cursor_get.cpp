// Walking the shares of the share database, one record after the other.
#define TAVO_MODULE "share_db_cursor_get"
#include "tavo/error.h"

#include <cstdlib>

#include "tavo/share_db.h"

extern "C" int TAVOShareDBCursorGet(TAVOSHAREDB *db, TAVOSHARE **pshare) {
  if (db == nullptr || pshare == nullptr) {
    TAVO_ERR(ERR_BAD_PARAMETER);
    return -1;
  }
  void *key = nullptr;
  uint32_t key_cap = 0;
  void *value = nullptr;
  uint32_t value_cap = 0;
  // Reserved sections and bookkeeping records have keys starting with '#'.
  const int got = TAVOBDbCursorGet(db, 1, &key, &key_cap, &value, &value_cap);
  std::free(key);
  if (got < 0) {
    std::free(value);
    return -1;
  }
  const int unpacked = TAVOShareDBUnPack(value, value_cap, pshare);
  std::free(value);
  return unpacked;
}

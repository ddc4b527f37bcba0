// Choosing how the next cursor read moves.
#include "tavo/bdb_handle.h"

#define TAVO_MODULE "bdb_cursor_set_type"
#include "tavo/error.h"

extern "C" int TAVOBDbCursorSetType(TAVOBDB *db, uint32_t mode) {
  if (db == nullptr || mode < TAVO_BDB_CURSOR_KEY || mode > TAVO_BDB_CURSOR_PREV) {
    TAVO_ERR(ERR_BAD_PARAMETER);
    return -1;
  }
  db->cursor_mode = mode;
  return 0;
}

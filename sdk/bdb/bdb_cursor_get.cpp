// Reading the record at the cursor, optionally passing over the
// bookkeeping records.
#include <cerrno>

#include "tavo/bdb_handle.h"

#define TAVO_MODULE "bdb_cursor_get"
#include "tavo/error.h"

namespace {

[[nodiscard]] unsigned SeqFlag(uint32_t mode) {
  switch (mode) {
    case TAVO_BDB_CURSOR_KEY:
      return R_CURSOR;
    case TAVO_BDB_CURSOR_FIRST:
      return R_FIRST;
    case TAVO_BDB_CURSOR_LAST:
      return R_LAST;
    case TAVO_BDB_CURSOR_PREV:
      return R_PREV;
    default:
      return R_NEXT;
  }
}

// The mode that walks on past a skipped record: the positioning modes go on
// in their own direction (KEY forward, so that it never finds the same
// record again).
[[nodiscard]] uint32_t ModeAfterSkip(uint32_t mode) {
  switch (mode) {
    case TAVO_BDB_CURSOR_KEY:
    case TAVO_BDB_CURSOR_FIRST:
      return TAVO_BDB_CURSOR_NEXT;
    case TAVO_BDB_CURSOR_LAST:
      return TAVO_BDB_CURSOR_PREV;
    default:
      return mode;
  }
}

}  // namespace

extern "C" int TAVOBDbCursorGet(TAVOBDB *db, int skip_special, void **pkey, uint32_t *pkey_cap, void **pvalue,
                                uint32_t *pvalue_cap) {
  if (db == nullptr || !db->db || pkey == nullptr || pkey_cap == nullptr || pvalue == nullptr ||
      pvalue_cap == nullptr ||
      (db->cursor_mode == TAVO_BDB_CURSOR_KEY && (*pkey == nullptr || *pkey_cap == 0))) {
    TAVO_ERR(ERR_BAD_PARAMETER);
    return -1;
  }
  DB *raw = db->db.get();
  for (;;) {
    DBT k{};
    DBT v{};
    if (db->cursor_mode == TAVO_BDB_CURSOR_KEY && TAVOBDbDbtSet(&k, *pkey, *pkey_cap) != 0) return -1;
    const int rc = raw->seq(raw, &k, &v, SeqFlag(db->cursor_mode));
    if (rc == RET_SPECIAL) {
      TAVO_ERR(ERR_NO_MORE_RECORDS);
      return -1;
    }
    if (rc != RET_SUCCESS) {
      // A failed read is never taken for the end of the walk.
      TAVO_DB_FAILED(tavo::DbCall::kSeq, errno);
      return -1;
    }
    if (TAVOBDbDbtCopyout(&k, pkey, pkey_cap) != 0 || TAVOBDbDbtCopyout(&v, pvalue, pvalue_cap) != 0)
      return -1;
    if (skip_special != 1 || k.size == 0 || static_cast<const char *>(k.data)[0] != '#') return 0;
    db->cursor_mode = ModeAfterSkip(db->cursor_mode);
  }
}

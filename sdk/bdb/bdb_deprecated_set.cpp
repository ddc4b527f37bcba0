// Marking a record file current or replaced, written through at once.
#include <cerrno>

#include "tavo/bdb_handle.h"

#define TAVO_MODULE "bdb_deprecated_set"
#include "tavo/error.h"

extern "C" int TAVOBDbDeprecatedSet(TAVOBDB *db, int32_t value) {
  if (db == nullptr || !db->db || (value != 0 && value != 1)) {
    TAVO_ERR(ERR_BAD_PARAMETER);
    return -1;
  }
  if (tavo::WriteIntRecord(db, tavo::kDeprecatedKey, value) != 0) return -1;
  // Other processes read the mark from the file, not from this handle's
  // cache of pages.
  DB *raw = db->db.get();
  if (raw->sync(raw, 0) != 0) {
    TAVO_DB_FAILED(tavo::DbCall::kSync, errno);
    return -1;
  }
  return 0;
}

// Removing every record under a key.
#include <cerrno>

#include "tavo/bdb_handle.h"

#define TAVO_MODULE "bdb_delete"
#include "tavo/error.h"

extern "C" int TAVOBDbDelete(TAVOBDB *db, const void *key, uint32_t key_len) {
  if (db == nullptr || !db->db || key == nullptr || key_len == 0) {
    TAVO_ERR(ERR_BAD_PARAMETER);
    return -1;
  }
  // A read-only handle is refused with EACCES before the library is asked to delete anything.
  if (db->read_only) {
    TAVO_DB_FAILED(tavo::DbCall::kDel, EACCES);
    return -1;
  }
  DBT k;
  if (TAVOBDbDbtSet(&k, key, key_len) != 0) return -1;
  DB *raw = db->db.get();
  // RET_SPECIAL means no record has the key and becomes ERR_NOT_FOUND; any other result is a real
  // failure reported with errno.
  switch (raw->del(raw, &k, 0)) {
    case RET_SUCCESS:
      return 0;
    case RET_SPECIAL:
      TAVO_ERR(ERR_NOT_FOUND);
      return -1;
    default:
      TAVO_DB_FAILED(tavo::DbCall::kDel, errno);
      return -1;
  }
}

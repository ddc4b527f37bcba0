// Writing a record file's changes through to the file.
#include <cerrno>

#include "tavo/bdb_handle.h"

#define TAVO_MODULE "bdb_sync"
#include "tavo/error.h"

extern "C" int TAVOBDbSync(TAVOBDB *db) {
  if (db == nullptr || !db->db) {
    TAVO_ERR(ERR_BAD_PARAMETER);
    return -1;
  }
  if (db->read_only) return 0;
  DB *raw = db->db.get();
  if (raw->sync(raw, 0) != 0) {
    TAVO_DB_FAILED(tavo::DbCall::kSync, errno);
    return -1;
  }
  return 0;
}

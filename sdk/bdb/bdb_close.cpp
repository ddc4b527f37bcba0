// Closing a record file and freeing its handle.
#include <cerrno>

#include "tavo/bdb_handle.h"

#define TAVO_MODULE "bdb_close"
#include "tavo/error.h"

extern "C" int TAVOBDbClose(TAVOBDB *db) {
  if (db == nullptr) {
    TAVO_ERR(ERR_BAD_PARAMETER);
    return -1;
  }
  std::unique_ptr<TAVOBDB> handle(db);
  if (DB *raw = handle->db.release(); raw != nullptr && raw->close(raw) != 0)
    TAVO_DB_FAILED(tavo::DbCall::kClose, errno);
  // The handle is freed whatever the close said.
  return 0;
}

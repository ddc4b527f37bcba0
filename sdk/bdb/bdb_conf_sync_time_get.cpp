// Reading a record file's stamp.
#include "tavo/bdb_handle.h"

#define TAVO_MODULE "bdb_conf_sync_time_get"
#include "tavo/error.h"

extern "C" int TAVOBDbConfSyncTimeGet(TAVOBDB *db, int32_t *mtime) {
  // Either null pointer is refused before any read, so the caller's stamp is left untouched.
  if (db == nullptr || mtime == nullptr) {
    TAVO_ERR(ERR_BAD_PARAMETER);
    return -1;
  }
  return tavo::ReadIntRecord(db, tavo::kSyncTimeKey, mtime, TAVO_MODULE, __LINE__);
}

// Stamping a record file with its source text file's modification time.
#include "tavo/bdb_handle.h"

#define TAVO_MODULE "bdb_conf_sync_time_set"
#include "tavo/error.h"

extern "C" int TAVOBDbConfSyncTimeSet(TAVOBDB *db, int32_t mtime) {
  if (db == nullptr) {
    TAVO_ERR(ERR_BAD_PARAMETER);
    return -1;
  }
  return tavo::WriteIntRecord(db, tavo::kSyncTimeKey, mtime);
}

// Whether a record file still matches its source text file.
#include "tavo/bdb_handle.h"

#define TAVO_MODULE "bdb_is_need_to_rebuild"
#include "tavo/error.h"

extern "C" int TAVOBDbIsNeedToRebuild(TAVOBDB *db, int32_t mtime) {
  if (db == nullptr) {
    TAVO_ERR(ERR_BAD_PARAMETER);
    return -1;
  }
  int32_t stamp = 0;
  if (TAVOBDbConfSyncTimeGet(db, &stamp) != 0) return -1;
  // Any difference, an older text file as well as a newer one.
  return stamp != mtime ? 1 : 0;
}

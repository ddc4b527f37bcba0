// Opening the user cache: its five record files, created and built from the
// text files when any is missing, and brought up to date when it existed.
#define TAVO_MODULE "user_db_open"
#include "tavo/error.h"

#include <new>

#include "tavo/user_db.h"

extern "C" TAVOUSERDB *TAVOUserDBOpen(void) { return tavo::OpenCache(tavo::kUserCache); }

extern "C" int TAVOUserDBOpenFile(TAVOUSERDB **pdb, const char *prefix) {
  if (pdb == nullptr || prefix == nullptr) {
    TAVO_ERR(ERR_BAD_PARAMETER);
    return -1;
  }
  try {
    return tavo::OpenCacheFile(tavo::kUserCache, pdb, prefix);
  } catch (const std::bad_alloc &) {
    TAVO_ERR(ERR_OUT_OF_MEMORY);
    return -1;
  }
}

extern "C" void TAVOUserDBClose(TAVOUSERDB *db) { tavo::CloseCache(tavo::kUserCache, db); }

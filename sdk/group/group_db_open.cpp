// Opening the group cache: its three record files, created and built from the
// text files when any is missing, and brought up to date when it existed.
#define TAVO_MODULE "group_db_open"
#include "tavo/error.h"

#include <new>

#include "tavo/group_db.h"

extern "C" TAVOGROUPDB *TAVOGroupDBOpen(void) { return tavo::OpenCache(tavo::kGroupCache); }

extern "C" int TAVOGroupDBOpenFile(TAVOGROUPDB **pdb, const char *prefix) {
  if (pdb == nullptr || prefix == nullptr) {
    TAVO_ERR(ERR_BAD_PARAMETER);
    return -1;
  }
  try {
    return tavo::OpenCacheFile(tavo::kGroupCache, pdb, prefix);
  } catch (const std::bad_alloc &) {
    TAVO_ERR(ERR_OUT_OF_MEMORY);
    return -1;
  }
}

extern "C" void TAVOGroupDBClose(TAVOGROUPDB *db) { tavo::CloseCache(tavo::kGroupCache, db); }

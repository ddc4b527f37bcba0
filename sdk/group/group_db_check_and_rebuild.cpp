// Bringing an open group cache up to date: reopened when another process
// has replaced it, rebuilt when a text file changed behind it or a builder
// was killed part-way.
#define TAVO_MODULE "group_db_check_and_rebuild"
#include "tavo/error.h"

#include <new>

#include "tavo/group_db.h"

extern "C" int TAVOGroupDBCheckAndRebuild(TAVOGROUPDB **pdb) {
  if (pdb == nullptr || *pdb == nullptr) {
    TAVO_ERR(ERR_BAD_PARAMETER);
    return -1;
  }
  try {
    return tavo::CheckAndRebuildCache(tavo::kGroupCache, pdb);
  } catch (const std::bad_alloc &) {
    TAVO_ERR(ERR_OUT_OF_MEMORY);
    return -1;
  }
}

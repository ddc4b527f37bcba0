// Replacing the user cache: a new cache is built from the text files beside
// it, then moved over the old one, whose files are marked replaced so that
// processes still holding them reopen.
#define TAVO_MODULE "user_db_rebuild"
#include "tavo/error.h"

#include <new>

#include "tavo/user_db.h"

extern "C" int TAVOUserDBRebuild(void) {
  try {
    return tavo::RebuildCache(tavo::kUserCache);
  } catch (const std::bad_alloc &) {
    TAVO_ERR(ERR_OUT_OF_MEMORY);
    return -1;
  }
}

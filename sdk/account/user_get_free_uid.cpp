// Choosing a uid no local user has, from 1024 to 3072.
#define TAVO_MODULE "user_get_free_uid"
#include "tavo/error.h"

#include "tavo/user_db.h"

extern "C" int TAVOUserGetFreeUid(TAVOUSERDB *db) {
  if (db == nullptr || db->pPWDUID == nullptr) {
    TAVO_ERR(ERR_BAD_PARAMETER);
    return -1;
  }
  // With no user yet, the first uid is free.
  return tavo::FreeId(db->pPWDUID, {1024, 3072, true, ERR_NO_FREE_UID});
}

// Whether a user exists in an open user database, and its stored name.
#define TAVO_MODULE "user_db_check_exists"
#include "tavo/error.h"

#include "tavo/user_db.h"

extern "C" int TAVOUserDBCheckExists(TAVOUSERDB *db, const char *upper_name, int len, char *out,
                                     int out_size) {
  if (db == nullptr) {
    TAVO_ERR(ERR_BAD_PARAMETER);
    return 0;
  }
  return tavo::CacheNameExists(db->pPWDName, upper_name, len, out, out_size, ERR_USER_NOT_FOUND);
}

// Whether a group exists in an open group database, and its stored name.
#define TAVO_MODULE "group_db_check_exists"
#include "tavo/error.h"

#include "tavo/group_db.h"

extern "C" int TAVOGroupDBCheckExists(TAVOGROUPDB *db, const char *upper_name, int len, char *out,
                                      int out_size) {
  if (db == nullptr) {
    TAVO_ERR(ERR_BAD_PARAMETER);
    return 0;
  }
  return tavo::CacheNameExists(db->pGRPName, upper_name, len, out, out_size, ERR_GROUP_NOT_FOUND);
}

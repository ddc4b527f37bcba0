// Choosing a gid no local group has, from 65536 to 196607.
#define TAVO_MODULE "group_get_free_gid"
#include "tavo/error.h"

#include "tavo/group_db.h"

extern "C" int TAVOGroupGetFreeGid(TAVOGROUPDB *db) {
  if (db == nullptr || db->pGRPGID == nullptr) {
    TAVO_ERR(ERR_BAD_PARAMETER);
    return -1;
  }
  // With no group record at all there is nothing to count from: no gid is
  // handed out.
  return tavo::FreeId(db->pGRPGID, {TAVO_GROUP_GID_MIN, TAVO_GROUP_GID_MAX, false, ERR_NO_FREE_GID});
}

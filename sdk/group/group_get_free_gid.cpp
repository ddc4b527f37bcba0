// Choosing a gid no local group has, from 65536 to 196607.
#define TAVO_MODULE "group_get_free_gid"
#include "tavo/error.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tavo/group_db.h"
#include "tavo/user_record.h"

namespace {

constexpr int32_t kFirstGid = TAVO_GROUP_GID_MIN;
constexpr int32_t kLastGid = TAVO_GROUP_GID_MAX;

// The highest gid of the ".id" store: 0 and *gid set, 1 when the store
// holds no group, -1 when it cannot be read.
int LastGid(TAVOBDB *store, int32_t *gid) {
  if (TAVOBDbCursorSetType(store, TAVO_BDB_CURSOR_LAST) < 0) return -1;
  void *key = nullptr;
  uint32_t key_cap = 0;
  void *value = nullptr;
  uint32_t value_cap = 0;
  const int got = TAVOBDbCursorGet(store, 1, &key, &key_cap, &value, &value_cap);
  const tavo::MallocPtr<void> own_key = tavo::OwnMalloc(key);
  const tavo::MallocPtr<void> own_value = tavo::OwnMalloc(value);
  if (got < 0) return TLIBErrGet() == ERR_NO_MORE_RECORDS ? 1 : -1;
  const char *text = static_cast<const char *>(key);
  const std::string digits = text == nullptr ? std::string() : std::string(text, strnlen(text, key_cap));
  // A key that is not a number counts as no usable last gid.
  if (!tavo::ParseInt32(digits, gid)) *gid = 0;
  return 0;
}

}  // namespace

extern "C" int TAVOGroupGetFreeGid(TAVOGROUPDB *db) {
  if (db == nullptr || db->pGRPGID == nullptr) {
    TAVO_ERR(ERR_BAD_PARAMETER);
    return -1;
  }
  int32_t last = 0;
  const int found = LastGid(db->pGRPGID, &last);
  if (found < 0) return -1;
  // With no group record at all there is nothing to count from: no gid is
  // handed out.
  if (found == 1) {
    TAVO_ERR(ERR_NO_FREE_GID);
    return -1;
  }
  const int32_t start = last >= kFirstGid && last < kLastGid ? last + 1 : kFirstGid;
  int32_t gid = start;
  do {
    std::string name;
    if (tavo::GetRecord(db->pGRPGID, tavo::UidKey(gid), name) < 0) {
      if (TLIBErrGet() == ERR_NOT_FOUND) return gid;
      return -1;
    }
    gid = gid == kLastGid ? kFirstGid : gid + 1;
  } while (gid != start);
  TAVO_ERR(ERR_NO_FREE_GID);
  return -1;
}

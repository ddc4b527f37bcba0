// Choosing a uid no local user has, from 1024 to 3072.
#define TAVO_MODULE "user_get_free_uid"
#include "tavo/error.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tavo/user_db.h"
#include "tavo/user_record.h"
#include "tavosdk/account.h"

namespace {

constexpr int32_t kFirstUid = 1024;
constexpr int32_t kLastUid = 3072;

// The highest uid of the ".uid" store: 0 and *uid set, 1 when the store
// holds no user, -1 when it cannot be read.
int LastUid(TAVOBDB *store, int32_t *uid) {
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
  // A key that is not a number counts as no usable last uid.
  if (!tavo::ParseInt32(digits, uid)) *uid = 0;
  return 0;
}

}  // namespace

extern "C" int TAVOUserGetFreeUid(TAVOUSERDB *db) {
  if (db == nullptr || db->pPWDUID == nullptr) {
    TAVO_ERR(ERR_BAD_PARAMETER);
    return -1;
  }
  int32_t last = 0;
  const int found = LastUid(db->pPWDUID, &last);
  if (found < 0) return -1;
  const int32_t start = found == 0 && last >= kFirstUid && last < kLastUid ? last + 1 : kFirstUid;
  int32_t uid = start;
  do {
    std::string name;
    if (tavo::GetRecord(db->pPWDUID, tavo::UidKey(uid), name) < 0) {
      if (TLIBErrGet() == ERR_NOT_FOUND) return uid;
      return -1;
    }
    uid = uid == kLastUid ? kFirstUid : uid + 1;
  } while (uid != start);
  TAVO_ERR(ERR_NO_FREE_UID);
  return -1;
}

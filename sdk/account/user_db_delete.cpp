// Removing a local user from the five stores of an open user database.
#define TAVO_MODULE "user_db_delete"
#include "tavo/error.h"

#include <cstdint>
#include <string>

#include "tavo/user_db.h"
#include "tavo/user_record.h"
#include "tavosdk/account.h"

namespace {

// The highest protected uid: the system accounts and admin (1024), and the
// guest account (1025) where the unit supports it.
uint32_t HighestProtectedUid() { return TAVOGuestSupportGet() == 1 ? 1025U : 1024U; }

// Removes key from store; an absent key is no failure.
[[nodiscard]] bool Remove(TAVOBDB *store, const std::string &key) {
  return tavo::DeleteRecord(store, key) == 0 || TLIBErrGet() == ERR_NOT_FOUND;
}

}  // namespace

extern "C" int TAVOUserDBDelete(TAVOUSERDB *db, const char *upper_name) {
  if (db == nullptr || upper_name == nullptr) {
    TAVO_ERR(ERR_BAD_PARAMETER);
    return -1;
  }
  // Domain users live only in the domain: nothing of theirs is removed here.
  if (tavo::IsDomainName(upper_name)) return -1;
  std::string line;
  if (tavo::GetRecord(db->pPWDName, upper_name, line) < 0) {
    if (TLIBErrGet() == ERR_NOT_FOUND) TAVO_ERR(ERR_USER_NOT_FOUND);
    return -1;
  }
  TAVOUSER *raw = nullptr;
  const int unpacked = TAVOUserDBUnpack(line.c_str(), &raw);
  const tavo::UserPtr user = tavo::OwnMalloc(raw);
  if (unpacked < 0) return -1;
  if (static_cast<uint32_t>(user->uid) <= HighestProtectedUid()) {
    TAVO_ERR(ERR_USER_PROTECTED);
    return -1;
  }
  // Every record under the uid goes, also those of other users sharing it.
  if (!Remove(db->pPWDUID, tavo::UidKey(user->uid))) return -1;
  for (TAVOBDB *store : {db->pPWDName, db->pPWDSMB, db->pPWDMail, db->pPWDShadow}) {
    if (!Remove(store, upper_name)) return -1;
  }
  return 0;
}

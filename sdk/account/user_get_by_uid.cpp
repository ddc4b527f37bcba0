// Reading the user with a given uid.
#define TAVO_MODULE "user_get_by_uid"
#include "tavo/error.h"

#include <string>

#include "tavo/named_lock.h"
#include "tavo/user_db.h"
#include "tavo/user_record.h"
#include "tavosdk/account.h"
#include "tavosdk/filelock.h"

namespace {

constexpr int kLockWait = 5;  // seconds

}  // namespace

// Finds the stored name key for uid in the uid index, then reads the full user with TAVOUserDBGet
// under the same shared password lock. Fails with ERR_USER_NOT_FOUND when no record has the uid.
extern "C" int TAVOUserGetByUid(int32_t uid, TAVOUSER **puser) {
  if (puser == nullptr) {
    TAVO_ERR(ERR_BAD_PARAMETER);
    return -1;
  }
  tavo::NamedLock lock = tavo::NamedLock::Take(TLIB_LOCK_PASSWD | TLIB_LOCK_SHARED_NB, kLockWait);
  if (!lock.ok()) {
    TAVO_ERR(ERR_LOCK_FAILED);
    return -1;
  }
  int result = -1;
  {
    tavo::UserDbPtr db(TAVOUserDBOpen());
    std::string upper;
    if (db == nullptr) {
      TAVO_ERR(ERR_OPEN_FAILED);
    } else if (tavo::GetRecord(db->pPWDUID, tavo::UidKey(uid), upper) < 0) {
      if (TLIBErrGet() == ERR_NOT_FOUND) TAVO_ERR(ERR_USER_NOT_FOUND);
    } else {
      result = TAVOUserDBGet(db.get(), upper.c_str(), puser);
    }
  }
  // The database is closed at the end of the block above, before the lock is released.
  if (lock.Release() < 0) {
    TAVO_ERR(ERR_UNLOCK_FAILED);
    return -1;
  }
  return result;
}

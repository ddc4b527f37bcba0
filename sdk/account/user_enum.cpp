// The names of the users of chosen kinds, system accounts left out.
#define TAVO_MODULE "user_enum"
#include "tavo/error.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "tavo/named_lock.h"
#include "tavo/user_db.h"
#include "tavo/user_record.h"
#include "tavosdk/account.h"
#include "tavosdk/filelock.h"
#include "tavosdk/szlist.h"

namespace {

// How long Take may wait for the shared password lock.
constexpr int kLockWait = 5;  // seconds
constexpr int32_t kFirstUserUid = 1024;
constexpr int32_t kGuestUid = 1025;

// Whether the user of a ".name" record is listed: its kind is in mask and
// it is not a system account (uid 0, local uids below 1024, the guest
// account where the unit does not support it).
bool Listed(std::string_view line, int mask, std::string *name) {
  const std::vector<std::string_view> f = tavo::SplitFields(line);
  // A record with fewer than three fields has no uid to check and is skipped.
  if (f.size() < 3) return false;
  const bool domain = tavo::IsDomainName(f[0]);
  // Domain names are tested against TAVO_USER_ENUM_DOMAIN and local names against
  // TAVO_USER_ENUM_LOCAL; TAVO_USER_ENUM_DOMAIN_IN_USE plays no part here.
  if ((mask & (domain ? TAVO_USER_ENUM_DOMAIN : TAVO_USER_ENUM_LOCAL)) == 0) return false;
  int32_t uid = 0;
  // When ParseInt32 rejects the field, atoi reads its leading digits instead: "1030abc" gives
  // 1030, and "" gives 0, which the next check drops.
  if (!tavo::ParseInt32(f[2], &uid)) uid = std::atoi(std::string(f[2]).c_str());
  if (uid == 0) return false;  // root and anything else with uid 0
  // The uid filters apply only to local users, and a local uid of -1 passes them. For example,
  // local uid 500 is dropped, 1024 is kept, and 1025 is kept only when guest support reports 1.
  if (!domain && uid != -1) {
    if (uid > 0 && uid < kFirstUserUid) return false;
    if (uid == kGuestUid && TAVOGuestSupportGet() != 1) return false;
  }
  name->assign(f[0]);
  return true;
}

}  // namespace

// Appends the chosen names to *plist and returns how many it appended, with the in-use domain
// users first. Those come from TAVOUserPushDUserUsed, which enumerates with the domain bit alone
// and so does not call back into this function.
extern "C" int TAVOUserEnum(TLIBSZLIST **plist, int mask) {
  if (plist == nullptr ||
      (mask & (TAVO_USER_ENUM_LOCAL | TAVO_USER_ENUM_DOMAIN | TAVO_USER_ENUM_DOMAIN_IN_USE)) == 0) {
    TAVO_ERR(ERR_BAD_PARAMETER);
    return -1;
  }
  int count = 0;
  if ((mask & TAVO_USER_ENUM_DOMAIN_IN_USE) != 0) {
    const int in_use = TAVOUserPushDUserUsed(plist);
    if (in_use < 0) return -1;
    count += in_use;
  }
  // Only the database walk runs under the shared password lock; the in-use scan above finishes
  // before the lock is taken.
  tavo::NamedLock lock = tavo::NamedLock::Take(TLIB_LOCK_PASSWD | TLIB_LOCK_SHARED_NB, kLockWait);
  if (!lock.ok()) {
    TAVO_ERR(ERR_LOCK_FAILED);
    return -1;
  }
  // result starts at count so the returned total includes the in-use names.
  int result = count;
  {
    tavo::UserDbPtr db(TAVOUserDBOpen());
    if (db == nullptr) {
      TAVO_ERR(ERR_OPEN_FAILED);
      result = -1;
    } else if (TAVOBDbCursorSetType(db->pPWDName, TAVO_BDB_CURSOR_FIRST) < 0) {
      result = -1;
    } else {
      // The key and value buffers are passed by address so TAVOBDbCursorGet can grow them across
      // records. They are freed once, after the loop.
      void *key = nullptr;
      uint32_t key_cap = 0;
      void *value = nullptr;
      uint32_t value_cap = 0;
      for (;;) {
        if (TAVOBDbCursorGet(db->pPWDName, 1, &key, &key_cap, &value, &value_cap) < 0) {
          // Running off the end sets ERR_NO_MORE_RECORDS, which ends the walk and keeps the count;
          // any other error gives -1.
          if (TLIBErrGet() != ERR_NO_MORE_RECORDS) {
            TAVO_ERR(ERR_ENUM_FAILED);
            result = -1;
          }
          break;
        }
        const char *text = static_cast<const char *>(value);
        // The value is bounded by value_cap through strnlen, so a record without a NUL terminator
        // is still read within the buffer.
        const std::string_view line(text == nullptr ? "" : text,
                                    text == nullptr ? 0 : strnlen(text, value_cap));
        std::string name;
        if (Listed(line, mask, &name)) {
          if (TLIBSzListPush(plist, name.c_str()) < 0) {
            result = -1;
            break;
          }
          ++result;
        }
        if (TAVOBDbCursorSetType(db->pPWDName, TAVO_BDB_CURSOR_NEXT) < 0) {
          result = -1;
          break;
        }
      }
      std::free(key);
      std::free(value);
    }
  }
  // The lock is released even when result is -1. A failed release replaces any result with -1.
  if (lock.Release() < 0) {
    TAVO_ERR(ERR_UNLOCK_FAILED);
    return -1;
  }
  return result;
}

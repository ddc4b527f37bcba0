// Creating, changing and renaming a group under the account locks, the
// text files rewritten and a rename carried into smb.conf.
#define TAVO_MODULE "group_set"
#include "tavo/error.h"

#include <cstring>
#include <new>
#include <string>

#include "tavo/group_db.h"
#include "tavo/named_lock.h"
#include "tavo/syslog.h"
#include "tavosdk/share.h"
#include "tavosdk/unicode.h"

namespace {

// After a failed change the cache may hold what the text files do not: its
// stamp is cleared so that the next open rebuilds it from the files.
void ForgetChanges(TAVOGROUPDB *db) {
  if (TAVOBDbConfSyncTimeSet(db->pGRPName, 0) == 0) [[maybe_unused]]
    const int synced = TAVOBDbSync(db->pGRPName);
}

// Checks, stores and dumps group; *stored_old becomes the old group's
// stored name for an update. 0 or -1.
int SetInDb(TAVOGROUPDB *db, const char *old_name, const TAVOGROUP *group, std::string *stored_old) {
  TAVOGROUP stored = *group;  // the caller's record is never changed
  if (stored.gid == -1) {
    stored.gid = TAVOGroupGetFreeGid(db);
    if (stored.gid < 0) {
      TAVO_ERR(ERR_BAD_PARAMETER);
      return -1;
    }
  }
  std::string upper;
  if (!TAVO_UPPER_NAME(group->szName, upper, tavo::kGroupNameSize)) return -1;
  if (upper.empty()) {
    TAVO_ERR(ERR_BAD_PARAMETER);
    return -1;
  }
  const bool same_name = old_name != nullptr && TLIBUnicodeUTF8StrCaseCmp(old_name, group->szName) == 0;
  if (!same_name) {
    if (TAVOGroupDBCheckExists(db, upper.c_str(), static_cast<int>(upper.size()), nullptr, 0) == 1) {
      TAVO_ERR(ERR_GROUP_EXISTS);
      return -1;
    }
    if (TLIBErrGet() != ERR_GROUP_NOT_FOUND) return -1;
  }
  int set = 0;
  if (old_name == nullptr) {
    set = TAVOGroupDBSet(db, nullptr, 0, &stored);
  } else {
    std::string upper_old;
    if (!TAVO_UPPER_NAME(old_name, upper_old, tavo::kGroupNameSize)) return -1;
    if (upper_old.empty()) {
      TAVO_ERR(ERR_BAD_PARAMETER);
      return -1;
    }
    char name[tavo::kGroupNameSize * 4];
    if (TAVOGroupDBCheckExists(db, upper_old.c_str(), static_cast<int>(upper_old.size()), name,
                               sizeof name) != 1) {
      TAVO_ERR(ERR_GROUP_NOT_FOUND);
      return -1;
    }
    *stored_old = name;
    set = TAVOGroupDBSet(db, upper_old.c_str(), static_cast<int>(upper_old.size()), &stored);
  }
  if (set < 0) {
    tavo::SysLog(LOG_ERR, "%s:%d TAVOGroupDBSet failed. tavoerr=0x%04X", TAVO_MODULE, __LINE__,
                 static_cast<unsigned>(TLIBErrGet()));
    ForgetChanges(db);
    return -1;
  }
  if (TAVOGroupDBDump(db) < 0) {
    tavo::SysLog(LOG_ERR, "%s:%d TAVOGroupDBDump failed. tavoerr=0x%04X", TAVO_MODULE, __LINE__,
                 static_cast<unsigned>(TLIBErrGet()));
    ForgetChanges(db);
    return -1;
  }
  return 0;
}

// Opens the share database once, building or refreshing its cache.
[[nodiscard]] bool ShareCacheCurrent() {
  TAVOSHAREDB *shares = nullptr;
  const int opened = TAVOShareDBOpen(&shares);
  TAVOShareDBClose(shares);
  if (opened >= 0) return true;
  tavo::SysLog(LOG_ERR, "%s:%d TAVOShareDBOpen failed. tavoerr=0x%04X", TAVO_MODULE, __LINE__,
               static_cast<unsigned>(TLIBErrGet()));
  TAVO_ERR(ERR_OPEN_FAILED);
  return false;
}

int Set(const char *old_name, const TAVOGROUP *group) {
  tavo::NamedLock lock =
      tavo::NamedLock::Take(TLIB_LOCK_PASSWD | TLIB_LOCK_GROUP | TLIB_LOCK_SMB | TLIB_LOCK_EXCLUSIVE_NB, 5);
  if (!lock.ok()) {
    TAVO_ERR(ERR_LOCK_FAILED);
    return -1;
  }
  // A share cache built after the groups change would clean the old name
  // out of its lists (no such group any more) and leave it in smb.conf,
  // where a later group of that name would inherit its access: the cache
  // is brought up to date first, while its lists still hold the old name.
  if (old_name != nullptr && std::strcmp(old_name, group->szName) != 0 && !ShareCacheCurrent()) return -1;
  std::string stored_old;
  int result = 0;
  {
    const tavo::GroupDbPtr db(TAVOGroupDBOpen());
    if (db == nullptr) {
      TAVO_ERR(ERR_OPEN_FAILED);
      result = -1;
    } else {
      result = SetInDb(db.get(), old_name, group, &stored_old);
    }
  }
  if (result == 0 && old_name != nullptr && GroupRenameInSmbConf(stored_old.c_str(), group->szName) < 0) {
    tavo::SysLog(LOG_ERR, "%s:%d Rename group in smb.conf failed.", TAVO_MODULE, __LINE__);
    result = -1;
  }
  if (lock.Release() < 0) {
    TAVO_ERR(ERR_UNLOCK_FAILED);
    return -1;
  }
  return result;
}

}  // namespace

extern "C" int TAVOGroupSet(const char *old_name, TAVOGROUP *group) {
  if (group == nullptr || group->szName == nullptr) {
    TAVO_ERR(ERR_BAD_PARAMETER);
    return -1;
  }
  // A name with a line break, ':' or ',' would split a line, a field or a
  // share's user list: refused before anything is locked or written.
  if (!tavo::FieldIsSafe(group->szName, ":,") ||
      (old_name != nullptr && !tavo::FieldIsSafe(old_name, ":,"))) {
    TAVO_ERR(ERR_BAD_PARAMETER);
    return -1;
  }
  try {
    return Set(old_name, group);
  } catch (const std::bad_alloc &) {
    TAVO_ERR(ERR_OUT_OF_MEMORY);
    return -1;
  }
}

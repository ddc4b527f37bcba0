// Reading one group by name, under the account locks.
#define TAVO_MODULE "group_get"
#include "tavo/error.h"

#include <new>
#include <string>

#include "tavo/group_db.h"
#include "tavo/named_lock.h"
#include "tavo/syslog.h"

namespace {

// Looks one group up by name and unpacks it. Get upper-cases the name, takes the password and
// group locks in shared mode, opens the group database and fetches the line stored under the
// upper-cased name, so names that differ only in case find the same record. That line then goes to
// TAVOGroupDBUnpack. TAVOGroupGet rejects null arguments and maps an allocation failure to
// ERR_OUT_OF_MEMORY.
int Get(const char *name, TAVOGROUP **pgroup) {
  std::string upper;
  if (!TAVO_UPPER_NAME(name, upper, tavo::kGroupNameSize)) {
    tavo::SysLog(LOG_ERR, "%s:%d TLIBUnicodeUTF8StrUpper failed, str=%s.", TAVO_MODULE, __LINE__, name);
    return -1;
  }
  tavo::NamedLock lock = tavo::NamedLock::Take(TLIB_LOCK_PASSWD | TLIB_LOCK_GROUP | TLIB_LOCK_SHARED_NB, 5);
  if (!lock.ok()) {
    TAVO_ERR(ERR_LOCK_FAILED);
    return -1;
  }
  int result = 0;
  {
    // The database handle lives only in this block, so it is closed before the lock is released.
    const tavo::GroupDbPtr db(TAVOGroupDBOpen());
    std::string line;
    if (db == nullptr) {
      TAVO_ERR(ERR_OPEN_FAILED);
      result = -1;
    } else if (tavo::GetRecord(db->pGRPName, upper, line) < 0) {
      // TAVOSmmspGroupSet depends on ERR_GROUP_NOT_FOUND to tell an absent group from a failure.
      // Any other error stays as GetRecord set it.
      if (TLIBErrGet() == ERR_NOT_FOUND) TAVO_ERR(ERR_GROUP_NOT_FOUND);
      result = -1;
    } else if (TAVOGroupDBUnpack(line.c_str(), pgroup) < 0) {
      tavo::SysLog(LOG_ERR, "%s:%d TAVOGroupDBUnpack failed. tavoerr=0x%04X", TAVO_MODULE, __LINE__,
                   static_cast<unsigned>(TLIBErrGet()));
      result = -1;
    }
  }
  // A failed release makes the whole call return -1, even when the read succeeded.
  if (lock.Release() < 0) {
    TAVO_ERR(ERR_UNLOCK_FAILED);
    return -1;
  }
  return result;
}

}  // namespace

extern "C" int TAVOGroupGet(const char *name, TAVOGROUP **pgroup) {
  if (name == nullptr || pgroup == nullptr) {
    TAVO_ERR(ERR_BAD_PARAMETER);
    return -1;
  }
  try {
    return Get(name, pgroup);
  } catch (const std::bad_alloc &) {
    TAVO_ERR(ERR_OUT_OF_MEMORY);
    return -1;
  }
}

// Bringing an open user cache up to date: reopened when another process
// has replaced it, rebuilt when a text file changed behind it.
#define TAVO_MODULE "user_db_check_and_rebuild"
#include "tavo/error.h"

#include <sys/stat.h>

#include <cerrno>
#include <new>

#include "tavo/stat_error.h"
#include "tavo/syslog.h"
#include "tavo/user_db.h"

namespace {

// The stores stamped with a text file's modification time, in the order
// they are compared.
struct StampedStore {
  const char *path;
  TAVOBDB *TAVOUSERDB::*member;
};
constexpr StampedStore kStamped[] = {
    {tavo::kPasswdPath, &TAVOUSERDB::pPWDName},
    {tavo::kMailPath, &TAVOUSERDB::pPWDMail},
    {tavo::kShadowPath, &TAVOUSERDB::pPWDShadow},
    {tavo::kSmbPasswdPath, &TAVOUSERDB::pPWDSMB},
};

int CheckAndRebuild(TAVOUSERDB **pdb) {
  TAVOUSERDB *db = *pdb;
  bool reopen = false;
  // A store without its mark or its stamp was left by a process killed
  // while it was being created or built: built again like a stale one.
  bool unfinished = false;
  for (const tavo::UserStore &store : tavo::kUserStores) {
    const int mark = TAVOBDbDeprecatedGet(db->*store.member);
    if (mark < 0 && TLIBErrGet() == ERR_NOT_FOUND) {
      unfinished = true;
      break;
    }
    if (mark < 0) return -1;
    if (mark == 1) {
      reopen = true;
      break;
    }
  }
  if (!reopen) {
    bool rebuild = unfinished;
    for (const StampedStore &stamped : kStamped) {
      struct stat st;
      if (::stat(stamped.path, &st) != 0) {
        TAVO_ERR(tavo::StatErrorCode(errno));
        return -1;
      }
      const int need = TAVOBDbIsNeedToRebuild(db->*stamped.member, static_cast<int32_t>(st.st_mtime));
      if (need < 0 && TLIBErrGet() != ERR_NOT_FOUND) return -1;
      if (rebuild || need != 0) {
        rebuild = true;
        break;
      }
    }
    if (!rebuild) return 0;
    if (TAVOUserDBRebuild() < 0) {
      tavo::SysLog(LOG_ERR, "%s:%d TAVOUserDBRebuild failed, tavoerr=0x%04X", TAVO_MODULE, __LINE__,
                   static_cast<unsigned>(TLIBErrGet()));
      return -1;
    }
    for (const tavo::UserStore &store : tavo::kUserStores) {
      if (TAVOBDbDeprecatedSet(db->*store.member, 1) < 0) return -1;
    }
  }
  if (TAVOUserDBOpenFile(pdb, tavo::kUserDbPrefix) < 0) {
    tavo::SysLog(LOG_ERR, "%s:%d TAVOUserDBOpenFile() Error, TLIBError=(0x%04X)", TAVO_MODULE, __LINE__,
                 static_cast<unsigned>(TLIBErrGet()));
    return -1;
  }
  return 1;
}

}  // namespace

extern "C" int TAVOUserDBCheckAndRebuild(TAVOUSERDB **pdb) {
  if (pdb == nullptr || *pdb == nullptr) {
    TAVO_ERR(ERR_BAD_PARAMETER);
    return -1;
  }
  try {
    return CheckAndRebuild(pdb);
  } catch (const std::bad_alloc &) {
    TAVO_ERR(ERR_OUT_OF_MEMORY);
    return -1;
  }
}

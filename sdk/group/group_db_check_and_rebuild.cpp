// Bringing an open group cache up to date: reopened when another process
// has replaced it, rebuilt when a text file changed behind it.
#define TAVO_MODULE "group_db_check_and_rebuild"
#include "tavo/error.h"

#include <sys/stat.h>

#include <cerrno>
#include <initializer_list>
#include <new>

#include "tavo/group_db.h"
#include "tavo/syslog.h"

namespace {

int CheckAndRebuild(TAVOGROUPDB **pdb) {
  TAVOGROUPDB *db = *pdb;
  bool reopen = false;
  for (TAVOBDB *store : {db->pGRPName, db->pGRPDesc, db->pGRPGID}) {
    const int mark = TAVOBDbDeprecatedGet(store);
    if (mark < 0) return -1;
    if (mark == 1) {
      reopen = true;
      break;
    }
  }
  if (!reopen) {
    struct Stamped {
      const char *path;
      TAVOBDB *store;
    };
    bool rebuild = false;
    for (const Stamped &stamped :
         {Stamped{tavo::kGroupPath, db->pGRPName}, Stamped{tavo::kGroupDescPath, db->pGRPDesc}}) {
      struct stat st;
      if (::stat(stamped.path, &st) != 0) {
        TAVO_ERR(tavo::StatErrorCode(errno));
        return -1;
      }
      const int need = TAVOBDbIsNeedToRebuild(stamped.store, static_cast<int32_t>(st.st_mtime));
      if (need < 0) return -1;
      if (need == 1) {
        rebuild = true;
        break;
      }
    }
    if (!rebuild) return 0;
    if (TAVOGroupDBRebuild() < 0) {
      tavo::SysLog(LOG_ERR, "%s:%d TAVOGroupDBRebuild failed, tavoerr=0x%04X", TAVO_MODULE, __LINE__,
                   static_cast<unsigned>(TLIBErrGet()));
      return -1;
    }
    for (const tavo::GroupStore &store : tavo::kGroupStores) {
      if (TAVOBDbDeprecatedSet(db->*store.member, 1) < 0) return -1;
    }
  }
  if (TAVOGroupDBOpenFile(pdb, tavo::kGroupDbPrefix) < 0) {
    tavo::SysLog(LOG_ERR, "%s:%d TAVOGroupDBOpenFile() Error, TLIBError=(0x%04X)", TAVO_MODULE, __LINE__,
                 static_cast<unsigned>(TLIBErrGet()));
    return -1;
  }
  return 1;
}

}  // namespace

extern "C" int TAVOGroupDBCheckAndRebuild(TAVOGROUPDB **pdb) {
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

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
  // A store without its mark was left by a process killed while creating
  // it: built again like a stale one.
  bool unmarked = false;
  for (TAVOBDB *store : {db->pGRPName, db->pGRPDesc, db->pGRPGID}) {
    const int mark = TAVOBDbDeprecatedGet(store);
    if (mark < 0 && TLIBErrGet() == ERR_NOT_FOUND) {
      unmarked = true;
      break;
    }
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
    bool rebuild = unmarked;
    for (const Stamped &stamped :
         {Stamped{tavo::kGroupPath, db->pGRPName}, Stamped{tavo::kGroupDescPath, db->pGRPDesc}}) {
      struct stat st;
      if (::stat(stamped.path, &st) != 0) {
        TAVO_ERR(tavo::StatErrorCode(errno));
        return -1;
      }
      const int need = TAVOBDbIsNeedToRebuild(stamped.store, static_cast<int32_t>(st.st_mtime));
      // A build always ends by stamping: a store without its stamp is what a
      // process killed while building it left, and is built again.
      if (need < 0 && TLIBErrGet() != ERR_NOT_FOUND) return -1;
      if (rebuild || need != 0) {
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

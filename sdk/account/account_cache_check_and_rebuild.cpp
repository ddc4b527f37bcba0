// Bringing an open account cache up to date: reopened when another process
// has replaced it, rebuilt when a text file changed behind it or a builder
// was killed part-way.
#define TAVO_MODULE "account_cache_check_and_rebuild"
#include "tavo/error.h"

#include <sys/stat.h>

#include <cerrno>

#include "tavo/account_cache.h"
#include "tavo/stat_error.h"
#include "tavo/syslog.h"
#include "tavosdk/account.h"
#include "tavosdk/group.h"

namespace tavo {

template <class Db>
int CheckAndRebuildCache(const CacheKind<Db> &kind, Db **pdb) {
  Db *db = *pdb;
  // A dump a killed process left marked is finished first; the files it
  // moved into place may carry times the cache's stamps already show, so
  // the cache is built again from them.
  const int finished = FinishMarkedDump(*kind.dump_mark);
  if (finished < 0) return -1;
  bool reopen = false;
  // A store without its mark was left by a process killed while it was
  // being created: built again like a stale one.
  bool unfinished = finished == 1;
  for (TAVOBDB *Db::*member : kind.marked) {
    if (unfinished) break;
    const int mark = TAVOBDbDeprecatedGet(db->*member);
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
    for (const CacheStamp<Db> &stamped : kind.stamps) {
      struct stat st;
      if (::stat(stamped.path, &st) != 0) {
        TAVO_ERR(StatErrorCode(errno));
        return -1;
      }
      const int need = TAVOBDbIsNeedToRebuild(db->*stamped.member, static_cast<int32_t>(st.st_mtime));
      // A build always ends by stamping: a store without its stamp is what a
      // process killed while building it left, and is built again.
      if (need < 0 && TLIBErrGet() != ERR_NOT_FOUND) return -1;
      if (rebuild || need != 0) {
        rebuild = true;
        break;
      }
    }
    if (!rebuild) return 0;
    if (kind.rebuild() < 0) {
      SysLog(LOG_ERR, "%s:%d TAVO%sDBRebuild failed, tavoerr=0x%04X", TAVO_MODULE, __LINE__, kind.label,
             static_cast<unsigned>(TLIBErrGet()));
      return -1;
    }
    for (const CacheStore<Db> &store : kind.stores) {
      if (TAVOBDbDeprecatedSet(db->*store.member, 1) < 0) return -1;
    }
  }
  if (kind.open_file(pdb, kind.prefix) < 0) {
    SysLog(LOG_ERR, "%s:%d TAVO%sDBOpenFile() Error, TLIBError=(0x%04X)", TAVO_MODULE, __LINE__, kind.label,
           static_cast<unsigned>(TLIBErrGet()));
    return -1;
  }
  return 1;
}

template int CheckAndRebuildCache(const CacheKind<TAVOUSERDB> &, TAVOUSERDB **);
template int CheckAndRebuildCache(const CacheKind<TAVOGROUPDB> &, TAVOGROUPDB **);

}  // namespace tavo

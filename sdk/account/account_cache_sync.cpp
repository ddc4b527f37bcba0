// Bringing an account cache's stores to the disk around a dump: not current
// while the text files are replaced, current only once all of it is.
#define TAVO_MODULE "account_cache_sync"
#include "tavo/error.h"

#include "tavo/account_cache.h"
#include "tavo/syslog.h"
#include "tavosdk/account.h"
#include "tavosdk/group.h"

namespace tavo {

template <class Db>
bool CacheOnDiskNotCurrent(const CacheKind<Db> &kind, Db *db, int32_t *old_stamp) {
  TAVOBDB *first = db->*kind.stores.front().member;
  if (TAVOBDbConfSyncTimeGet(first, old_stamp) < 0) return false;
  if (TAVOBDbConfSyncTimeSet(first, 0) < 0) return false;
  for (const CacheStore<Db> &store : kind.stores) {
    if (TAVOBDbSync(db->*store.member) < 0) return false;
  }
  return true;
}

template <class Db>
bool ReplaceDumpedFiles(const CacheKind<Db> &kind, Db *db, bool written) {
  const DumpMark &mark = *kind.dump_mark;
  int32_t old_stamp = 0;
  bool marked = false;
  if (written) {
    if (CacheOnDiskNotCurrent(kind, db, &old_stamp) && SetDumpMark(mark)) {
      marked = true;
    } else {
      // Nothing was replaced: the stamp goes back (the failure recorded is
      // the first one).
      [[maybe_unused]] const int restored =
          TAVOBDbConfSyncTimeSet(db->*kind.stores.front().member, old_stamp);
    }
  }
  if (!marked) {
    if (mark.remove_temporaries() < 0)
      SysLog(LOG_ERR, "%s:%d %s() failed!! errno=%d/%m", TAVO_MODULE, __LINE__, mark.remove_name, errno);
    return false;
  }
  // From the mark on the files go into place: here, or at the next open
  // when this process is killed or a move fails.
  if (mark.move_into_place() < 0) {
    SysLog(LOG_ERR, "%s:%d %s() failed!! errno=%d/%m", TAVO_MODULE, __LINE__, mark.move_name, errno);
    return false;
  }
  // A mark left behind costs the next open a rebuild, nothing more.
  [[maybe_unused]] const bool cleared = ClearDumpMark(mark);
  return true;
}

template <class Db>
bool CacheOnDiskCurrent(const CacheKind<Db> &kind, Db *db) {
  for (const CacheStore<Db> &store : kind.stores.subspan(1)) {
    if (TAVOBDbSync(db->*store.member) < 0) return false;
  }
  return TAVOBDbSync(db->*kind.stores.front().member) == 0;
}

template bool CacheOnDiskNotCurrent(const CacheKind<TAVOUSERDB> &, TAVOUSERDB *, int32_t *);
template bool CacheOnDiskNotCurrent(const CacheKind<TAVOGROUPDB> &, TAVOGROUPDB *, int32_t *);
template bool ReplaceDumpedFiles(const CacheKind<TAVOUSERDB> &, TAVOUSERDB *, bool);
template bool ReplaceDumpedFiles(const CacheKind<TAVOGROUPDB> &, TAVOGROUPDB *, bool);
template bool CacheOnDiskCurrent(const CacheKind<TAVOUSERDB> &, TAVOUSERDB *);
template bool CacheOnDiskCurrent(const CacheKind<TAVOGROUPDB> &, TAVOGROUPDB *);

}  // namespace tavo

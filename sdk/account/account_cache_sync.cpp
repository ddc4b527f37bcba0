// Bringing an account cache's stores to the disk around a dump: not current
// while the text files are replaced, current only once all of it is.
#define TAVO_MODULE "account_cache_sync"
#include "tavo/error.h"

#include "tavo/account_cache.h"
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
bool CacheOnDiskCurrent(const CacheKind<Db> &kind, Db *db) {
  for (const CacheStore<Db> &store : kind.stores.subspan(1)) {
    if (TAVOBDbSync(db->*store.member) < 0) return false;
  }
  return TAVOBDbSync(db->*kind.stores.front().member) == 0;
}

template bool CacheOnDiskNotCurrent(const CacheKind<TAVOUSERDB> &, TAVOUSERDB *, int32_t *);
template bool CacheOnDiskNotCurrent(const CacheKind<TAVOGROUPDB> &, TAVOGROUPDB *, int32_t *);
template bool CacheOnDiskCurrent(const CacheKind<TAVOUSERDB> &, TAVOUSERDB *);
template bool CacheOnDiskCurrent(const CacheKind<TAVOGROUPDB> &, TAVOGROUPDB *);

}  // namespace tavo

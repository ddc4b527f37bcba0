// Opening an account cache: its record files, created and built from the
// text files when any is missing, and brought up to date when it existed.
#define TAVO_MODULE "account_cache_open"
#include "tavo/error.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "tavo/account_cache.h"
#include "tavo/syslog.h"
#include "tavosdk/account.h"
#include "tavosdk/group.h"

namespace tavo {

template <class Db>
void CloseCache(const CacheKind<Db> &kind, Db *db) {
  if (db == nullptr) return;
  for (const CacheStore<Db> &store : kind.stores) {
    TAVOBDB *&handle = db->*store.member;
    // A failed close is recorded by the store; the handle is gone either way.
    if (handle != nullptr) [[maybe_unused]]
      const int closed = TAVOBDbClose(handle);
    handle = nullptr;
  }
  std::free(db);
}

template <class Db>
int OpenCacheFile(const CacheKind<Db> &kind, Db **pdb, const char *prefix) {
  auto *db = static_cast<Db *>(std::calloc(1, sizeof(Db)));
  if (db == nullptr) {
    SysLog(LOG_ERR, "%s:%d errno=%d/%m, malloc failed", TAVO_MODULE, __LINE__, errno);
    TAVO_ERR(ERR_OUT_OF_MEMORY);
    return -1;
  }
  // The files this call made are taken away again when the cache cannot be
  // built into them, so that the next open builds afresh instead of finding
  // an empty cache that only looks complete.
  std::vector<std::string> created;
  auto fail = [&kind, &db, &created] {
    CloseCache(kind, db);
    for (const std::string &path : created) ::unlink(path.c_str());
    return -1;
  };
  for (const CacheStore<Db> &store : kind.stores) {
    std::string path = std::string(prefix) + store.suffix;
    if (path.size() > kCachePathMax) {
      TAVO_ERR(ERR_BAD_PARAMETER);
      return fail();
    }
    const int flags = O_RDWR | (store.root_only ? TAVO_BDB_ROOT_ONLY : 0);
    const int dup = store.allow_dup ? 1 : 0;
    TAVOBDB *handle = TAVOBDbOpen(path.c_str(), flags, dup);
    if (handle == nullptr) {
      handle = TAVOBDbOpen(path.c_str(), flags | O_CREAT, dup);
      if (handle != nullptr) {
        created.push_back(path);
        db->*store.member = handle;
        if (TAVOBDbDeprecatedSet(handle, 0) < 0) return fail();
      }
    }
    if (handle == nullptr) {
      SysLog(LOG_ERR, "%s:%d TAVOBDbOpen [%s] failed. tavoerr=0x%04X", TAVO_MODULE, __LINE__, path.c_str(),
             static_cast<unsigned>(TLIBErrGet()));
      return fail();
    }
    db->*store.member = handle;
  }
  if (!created.empty() && kind.build(db) < 0) return fail();
  kind.close(*pdb);
  *pdb = db;
  return created.empty() ? 0 : 1;
}

template <class Db>
Db *OpenCache(const CacheKind<Db> &kind) {
  // The text files are read only whole: a dump a killed process left
  // marked is finished first, and the cache built again from what it wrote.
  const int finished = FinishMarkedDump(*kind.dump_mark);
  if (finished < 0 || (finished == 1 && kind.rebuild() < 0)) return nullptr;
  Db *db = nullptr;
  const int opened = kind.open_file(&db, kind.prefix);
  if (opened < 0) return nullptr;
  // A cache that existed may be stale; a failed check leaves it as opened.
  if (opened == 0) [[maybe_unused]]
    const int checked = kind.check_and_rebuild(&db);
  return db;
}

template void CloseCache(const CacheKind<TAVOUSERDB> &, TAVOUSERDB *);
template void CloseCache(const CacheKind<TAVOGROUPDB> &, TAVOGROUPDB *);
template int OpenCacheFile(const CacheKind<TAVOUSERDB> &, TAVOUSERDB **, const char *);
template int OpenCacheFile(const CacheKind<TAVOGROUPDB> &, TAVOGROUPDB **, const char *);
template TAVOUSERDB *OpenCache(const CacheKind<TAVOUSERDB> &);
template TAVOGROUPDB *OpenCache(const CacheKind<TAVOGROUPDB> &);

}  // namespace tavo

// Opening the user cache: its five record files, created and built from the
// text files when any is missing, and brought up to date when it existed.
#define TAVO_MODULE "user_db_open"
#include "tavo/error.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "tavo/syslog.h"
#include "tavo/user_db.h"

namespace {

// Closes the stores db holds and frees it.
void CloseStores(TAVOUSERDB *db) {
  for (const tavo::UserStore &store : tavo::kUserStores) {
    TAVOBDB *&handle = db->*store.member;
    // A failed close is recorded by the store; the handle is gone either way.
    if (handle != nullptr) [[maybe_unused]]
      const int closed = TAVOBDbClose(handle);
    handle = nullptr;
  }
  std::free(db);
}

int OpenFile(TAVOUSERDB **pdb, const char *prefix) {
  auto *db = static_cast<TAVOUSERDB *>(std::calloc(1, sizeof(TAVOUSERDB)));
  if (db == nullptr) {
    tavo::SysLog(LOG_ERR, "%s:%d errno=%d/%m, malloc failed", TAVO_MODULE, __LINE__, errno);
    TAVO_ERR(ERR_OUT_OF_MEMORY);
    return -1;
  }
  // The files this call made are taken away again when the cache cannot be
  // built into them, so that the next open builds afresh instead of finding
  // an empty cache that only looks complete.
  std::vector<std::string> created;
  auto fail = [&db, &created] {
    CloseStores(db);
    for (const std::string &path : created) ::unlink(path.c_str());
    return -1;
  };
  for (const tavo::UserStore &store : tavo::kUserStores) {
    std::string path = std::string(prefix) + store.suffix;
    if (path.size() > tavo::kUserDbPathMax) {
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
      tavo::SysLog(LOG_ERR, "%s:%d TAVOBDbOpen [%s] failed. tavoerr=0x%04X", TAVO_MODULE, __LINE__,
                   path.c_str(), static_cast<unsigned>(TLIBErrGet()));
      return fail();
    }
    db->*store.member = handle;
  }
  if (!created.empty() && TAVOUserDBBuild(db) < 0) return fail();
  TAVOUserDBClose(*pdb);
  *pdb = db;
  return created.empty() ? 0 : 1;
}

}  // namespace

extern "C" TAVOUSERDB *TAVOUserDBOpen(void) {
  TAVOUSERDB *db = nullptr;
  const int opened = TAVOUserDBOpenFile(&db, tavo::kUserDbPrefix);
  if (opened < 0) return nullptr;
  // A cache that existed may be stale; a failed check leaves it as opened.
  if (opened == 0) [[maybe_unused]]
    const int checked = TAVOUserDBCheckAndRebuild(&db);
  return db;
}

extern "C" int TAVOUserDBOpenFile(TAVOUSERDB **pdb, const char *prefix) {
  if (pdb == nullptr || prefix == nullptr) {
    TAVO_ERR(ERR_BAD_PARAMETER);
    return -1;
  }
  try {
    return OpenFile(pdb, prefix);
  } catch (const std::bad_alloc &) {
    TAVO_ERR(ERR_OUT_OF_MEMORY);
    return -1;
  }
}

extern "C" void TAVOUserDBClose(TAVOUSERDB *db) {
  if (db != nullptr) CloseStores(db);
}

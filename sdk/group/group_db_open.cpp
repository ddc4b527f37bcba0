// Opening the group cache: its three record files, created and built from
// the text files when any is missing, and brought up to date when it
// existed.
#define TAVO_MODULE "group_db_open"
#include "tavo/error.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "tavo/group_db.h"
#include "tavo/syslog.h"

namespace {

// Closes the stores db holds and frees it.
void CloseStores(TAVOGROUPDB *db) {
  for (const tavo::GroupStore &store : tavo::kGroupStores) {
    TAVOBDB *&handle = db->*store.member;
    // A failed close is recorded by the store; the handle is gone either way.
    if (handle != nullptr) [[maybe_unused]]
      const int closed = TAVOBDbClose(handle);
    handle = nullptr;
  }
  std::free(db);
}

int OpenFile(TAVOGROUPDB **pdb, const char *prefix) {
  auto *db = static_cast<TAVOGROUPDB *>(std::calloc(1, sizeof(TAVOGROUPDB)));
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
  for (const tavo::GroupStore &store : tavo::kGroupStores) {
    std::string path = std::string(prefix) + store.suffix;
    if (path.size() > tavo::kGroupDbPathMax) {
      TAVO_ERR(ERR_BAD_PARAMETER);
      return fail();
    }
    const int dup = store.allow_dup ? 1 : 0;
    TAVOBDB *handle = TAVOBDbOpen(path.c_str(), O_RDWR, dup);
    if (handle == nullptr) {
      handle = TAVOBDbOpen(path.c_str(), O_RDWR | O_CREAT, dup);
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
  if (!created.empty() && TAVOGroupDBBuild(db) < 0) return fail();
  TAVOGroupDBClose(*pdb);
  *pdb = db;
  return created.empty() ? 0 : 1;
}

}  // namespace

extern "C" TAVOGROUPDB *TAVOGroupDBOpen(void) {
  TAVOGROUPDB *db = nullptr;
  const int opened = TAVOGroupDBOpenFile(&db, tavo::kGroupDbPrefix);
  if (opened < 0) return nullptr;
  // A cache that existed may be stale; a failed check leaves it as opened.
  if (opened == 0) [[maybe_unused]]
    const int checked = TAVOGroupDBCheckAndRebuild(&db);
  return db;
}

extern "C" int TAVOGroupDBOpenFile(TAVOGROUPDB **pdb, const char *prefix) {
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

extern "C" void TAVOGroupDBClose(TAVOGROUPDB *db) {
  if (db != nullptr) CloseStores(db);
}

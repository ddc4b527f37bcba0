// Opening the share database: its record file, created and built from
// smb.conf when it is missing, and brought up to date when it existed.
#define TAVO_MODULE "share_db_open"
#include "tavo/error.h"

#include <fcntl.h>
#include <unistd.h>

#include "tavo/share_db.h"
#include "tavo/syslog.h"

extern "C" int TAVOShareDBOpenFile(TAVOSHAREDB **pdb, const char *path) {
  if (pdb == nullptr || path == nullptr) {
    TAVO_ERR(ERR_BAD_PARAMETER);
    return -1;
  }
  TAVOSHAREDB *db = TAVOBDbOpen(path, O_RDWR, 0);
  if (db != nullptr) {
    TAVOShareDBClose(*pdb);
    *pdb = db;
    return 0;
  }
  db = TAVOBDbOpen(path, O_RDWR | O_CREAT, 0);
  if (db == nullptr) {
    tavo::SysLog(LOG_ERR, "%s:%d TAVOBDbOpen [%s] failed. tavoerr=0x%04X", TAVO_MODULE, __LINE__, path,
                 static_cast<unsigned>(TLIBErrGet()));
    return -1;
  }
  // A store that cannot be built is taken away again, so that the next open
  // builds afresh instead of finding an empty store that only looks current.
  // A built store reaches its file at once, for the other processes that
  // open it.
  if (TAVOBDbDeprecatedSet(db, 0) < 0 || TAVOShareDBBuild(db) < 0 || TAVOBDbSync(db) < 0) {
    TAVOShareDBClose(db);
    ::unlink(path);
    return -1;
  }
  TAVOShareDBClose(*pdb);
  *pdb = db;
  return 1;
}

extern "C" int TAVOShareDBOpen(TAVOSHAREDB **pdb) {
  const int opened = TAVOShareDBOpenFile(pdb, tavo::kShareDbPath);
  if (opened != 0) return opened;
  return TAVOShareDBCheckAndRebuild(pdb);
}

extern "C" void TAVOShareDBClose(TAVOSHAREDB *db) {
  // A failed close is recorded by the store; the handle is gone either way.
  if (db != nullptr) [[maybe_unused]]
    const int closed = TAVOBDbClose(db);
}

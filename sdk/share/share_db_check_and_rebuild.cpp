// Bringing an open share database up to date: reopened when another
// process has replaced it, rebuilt from smb.conf when the file changed
// behind it.
#define TAVO_MODULE "share_db_check_and_rebuild"
#include "tavo/error.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "tavo/share_db.h"
#include "tavo/smb_conf.h"
#include "tavo/stat_error.h"
#include "tavo/syslog.h"

namespace {

// Builds a new store beside the cache and moves it over the cache; *pdb
// (the old store) is marked replaced and gives way to the new one.
int Rebuild(TAVOSHAREDB **pdb) {
  // What an interrupted rebuild left is never moved into place half-built.
  if (::unlink(tavo::kShareDbTmpPath) != 0 && errno != ENOENT) {
    const int err = errno;
    tavo::SysLog(LOG_ERR, "%s:%d unlink(%s) = (%d)/%m", TAVO_MODULE, __LINE__, tavo::kShareDbTmpPath, err);
    TAVO_ERR(err == EACCES || err == EPERM ? ERR_ACCESS_DENIED : ERR_REMOVE_FAILED);
    return -1;
  }
  TAVOSHAREDB *fresh = nullptr;
  if (TAVOShareDBOpenFile(&fresh, tavo::kShareDbTmpPath) < 0) {
    TAVO_ERR(ERR_OPEN_FAILED);
    return -1;
  }
  // Everything the build wrote reaches the file before it takes the
  // cache's name, so that no process opens a store still being written.
  if (TAVOBDbSync(fresh) < 0) {
    TAVOShareDBClose(fresh);
    return -1;
  }
  if (::rename(tavo::kShareDbTmpPath, tavo::kShareDbPath) != 0) {
    const int err = errno;
    tavo::SysLog(LOG_ERR, "%s:%d rename(%s, %s) = (%d)/%m", TAVO_MODULE, __LINE__, tavo::kShareDbTmpPath,
                 tavo::kShareDbPath, -1);
    TAVO_ERR(err == EACCES ? ERR_ACCESS_DENIED : ERR_RENAME_FAILED);
    TAVOShareDBClose(fresh);
    return -1;
  }
  // The new store is in place; processes still holding the old one learn
  // it from the mark (a failure to set it is recorded, the swap stands).
  [[maybe_unused]] const int marked = TAVOBDbDeprecatedSet(*pdb, 1);
  TAVOShareDBClose(*pdb);
  *pdb = fresh;
  return 1;
}

int CheckAndRebuild(TAVOSHAREDB **pdb) {
  const int mark = TAVOBDbDeprecatedGet(*pdb);
  if (mark < 0) return -1;
  if (mark == 1) return TAVOShareDBOpenFile(pdb, tavo::kShareDbPath) < 0 ? -1 : 1;
  struct stat st;
  if (::stat(tavo::kSmbConfPath, &st) != 0) {
    TAVO_ERR(tavo::StatErrorCode(errno));
    return -1;
  }
  const int need = TAVOBDbIsNeedToRebuild(*pdb, static_cast<int32_t>(st.st_mtime));
  if (need <= 0) return need;
  return Rebuild(pdb);
}

}  // namespace

extern "C" int TAVOShareDBCheckAndRebuild(TAVOSHAREDB **pdb) {
  if (pdb == nullptr || *pdb == nullptr) {
    TAVO_ERR(ERR_BAD_PARAMETER);
    return -1;
  }
  return CheckAndRebuild(pdb);
}

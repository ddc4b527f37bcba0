// Replacing the group cache: a new cache is built from the text files
// beside it, then moved over the old one, whose files are marked replaced
// so that processes still holding them reopen.
#define TAVO_MODULE "group_db_rebuild"
#include "tavo/error.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <new>
#include <string>

#include "tavo/group_db.h"
#include "tavo/syslog.h"

namespace {

// Removes what an interrupted rebuild left at the temporary names, so that
// the new cache is always built whole from the text files and a half-built
// one is never moved into place.
[[nodiscard]] bool RemoveStaleTemporaries() {
  for (const tavo::GroupStore &store : tavo::kGroupStores) {
    const std::string path = std::string(tavo::kGroupDbTmpPrefix) + store.suffix;
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
      tavo::SysLog(LOG_ERR, "%s:%d unlink(%s) = (%d)/%m", TAVO_MODULE, __LINE__, path.c_str(), errno);
      TAVO_ERR(errno == EACCES || errno == EPERM ? ERR_ACCESS_DENIED : ERR_REMOVE_FAILED);
      return false;
    }
  }
  return true;
}

int Rebuild() {
  if (!RemoveStaleTemporaries()) return -1;
  TAVOGROUPDB *fresh = nullptr;
  if (TAVOGroupDBOpenFile(&fresh, tavo::kGroupDbTmpPrefix) < 0) {
    TAVO_ERR(ERR_OPEN_FAILED);
    return -1;
  }
  // Everything the build wrote reaches the files before they take the
  // cache's names, so that no process opens a cache still being written.
  TAVOGroupDBClose(fresh);

  TAVOGROUPDB *old = nullptr;
  const std::string old_name = std::string(tavo::kGroupDbPrefix) + ".name";
  struct stat st;
  if (::lstat(old_name.c_str(), &st) == 0 && TAVOGroupDBOpenFile(&old, tavo::kGroupDbPrefix) < 0) {
    tavo::SysLog(LOG_ERR, "%s:%d TAVOGroupDBOpenFile(&pGroupDbOld) Error, TLIBError=(0x%04X)", TAVO_MODULE,
                 __LINE__, static_cast<unsigned>(TLIBErrGet()));
    return -1;
  }
  int result = 0;
  for (const tavo::GroupStore &store : tavo::kGroupStores) {
    const std::string from = std::string(tavo::kGroupDbTmpPrefix) + store.suffix;
    const std::string to = std::string(tavo::kGroupDbPrefix) + store.suffix;
    if (::rename(from.c_str(), to.c_str()) != 0) {
      const int err = errno;
      tavo::SysLog(LOG_ERR, "%s:%d rename(%s, %s) = (%d)/%m", TAVO_MODULE, __LINE__, from.c_str(), to.c_str(),
                   -1);
      TAVO_ERR(err == EACCES ? ERR_ACCESS_DENIED : ERR_RENAME_FAILED);
      result = -1;
      break;
    }
  }
  if (result == 0 && old != nullptr && TAVOBDbDeprecatedSet(old->pGRPName, 1) < 0) result = -1;
  TAVOGroupDBClose(old);
  return result;
}

}  // namespace

extern "C" int TAVOGroupDBRebuild(void) {
  try {
    return Rebuild();
  } catch (const std::bad_alloc &) {
    TAVO_ERR(ERR_OUT_OF_MEMORY);
    return -1;
  }
}

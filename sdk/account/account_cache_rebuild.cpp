// Replacing an account cache: a new cache is built from the text files
// beside it, then moved over the old one, whose files are marked replaced
// so that processes still holding them reopen.
#define TAVO_MODULE "account_cache_rebuild"
#include "tavo/error.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "tavo/account_cache.h"
#include "tavo/syslog.h"
#include "tavosdk/account.h"
#include "tavosdk/group.h"

namespace tavo {
namespace {

// Removes what an interrupted rebuild left at the temporary names, so that
// the new cache is always built whole from the text files and a half-built
// one is never moved into place.
template <class Db>
[[nodiscard]] bool RemoveStaleTemporaries(const CacheKind<Db> &kind) {
  for (const CacheStore<Db> &store : kind.stores) {
    const std::string path = std::string(kind.tmp_prefix) + store.suffix;
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
      SysLog(LOG_ERR, "%s:%d unlink(%s) = (%d)/%m", TAVO_MODULE, __LINE__, path.c_str(), errno);
      TAVO_ERR(errno == EACCES || errno == EPERM ? ERR_ACCESS_DENIED : ERR_REMOVE_FAILED);
      return false;
    }
  }
  return true;
}

}  // namespace

template <class Db>
int RebuildCache(const CacheKind<Db> &kind) {
  // Built only from whole text files: a dump a killed process left marked
  // is finished first.
  if (FinishMarkedDump(*kind.dump_mark) < 0) return -1;
  if (!RemoveStaleTemporaries(kind)) return -1;
  Db *fresh = nullptr;
  if (kind.open_file(&fresh, kind.tmp_prefix) < 0) {
    TAVO_ERR(ERR_OPEN_FAILED);
    return -1;
  }
  // Everything the build wrote reaches the files before they take the
  // cache's names, so that no process opens a cache still being written.
  kind.close(fresh);

  Db *old = nullptr;
  const CacheStore<Db> &first = kind.stores.front();
  const std::string old_name = std::string(kind.prefix) + first.suffix;
  struct stat st;
  if (::lstat(old_name.c_str(), &st) == 0 && kind.open_file(&old, kind.prefix) < 0) {
    SysLog(LOG_ERR, "%s:%d TAVO%sDBOpenFile(&p%sDbOld) Error, TLIBError=(0x%04X)", TAVO_MODULE, __LINE__,
           kind.label, kind.label, static_cast<unsigned>(TLIBErrGet()));
    return -1;
  }
  int result = 0;
  for (const CacheStore<Db> &store : kind.stores) {
    const std::string from = std::string(kind.tmp_prefix) + store.suffix;
    const std::string to = std::string(kind.prefix) + store.suffix;
    if (::rename(from.c_str(), to.c_str()) != 0) {
      const int err = errno;
      SysLog(LOG_ERR, "%s:%d rename(%s, %s) = (%d)/%m", TAVO_MODULE, __LINE__, from.c_str(), to.c_str(), -1);
      TAVO_ERR(err == EACCES ? ERR_ACCESS_DENIED : ERR_RENAME_FAILED);
      result = -1;
      break;
    }
  }
  if (result == 0 && old != nullptr && TAVOBDbDeprecatedSet(old->*first.member, 1) < 0) result = -1;
  kind.close(old);
  return result;
}

template int RebuildCache(const CacheKind<TAVOUSERDB> &);
template int RebuildCache(const CacheKind<TAVOGROUPDB> &);

}  // namespace tavo

// Marking a dump of several text files under way, and finishing one that a
// killed process left marked.
#define TAVO_MODULE "dump_mark"
#include "tavo/error.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "tavo/dump_mark.h"
#include "tavo/named_lock.h"
#include "tavo/replace_file.h"
#include "tavo/syslog.h"
#include "tavo/unique_fd.h"

namespace tavo {

namespace {

// How long an open waits for a writer holding the lock before it leaves
// the marked dump to that writer or to a later open.
constexpr int kMarkLockWait = 1;

}  // namespace

bool SetDumpMark(const DumpMark &mark) {
  UniqueFd fd(::open(mark.path, O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!fd || ::fsync(fd.get()) != 0 || !SyncParentDir(mark.path)) {
    SysLog(LOG_ERR, "%s:%d fail to mark the dump in [%s], errno=%d/%m", TAVO_MODULE, __LINE__, mark.path,
           errno);
    TAVO_ERR(ERR_OPEN_FAILED);
    return false;
  }
  return true;
}

bool ClearDumpMark(const DumpMark &mark) {
  if ((::unlink(mark.path) != 0 && errno != ENOENT) || !SyncParentDir(mark.path)) {
    SysLog(LOG_ERR, "%s:%d fail to remove [%s], errno=%d/%m", TAVO_MODULE, __LINE__, mark.path, errno);
    TAVO_ERR(ERR_REMOVE_FAILED);
    return false;
  }
  return true;
}

int FinishMarkedDump(const DumpMark &mark) {
  struct stat st;
  if (::lstat(mark.path, &st) != 0) {
    if (errno == ENOENT) return 0;
    TAVO_ERR(ERR_OPEN_FAILED);
    return -1;
  }
  NamedLock lock = NamedLock::Take(mark.lock_bits | TLIB_LOCK_SHARED_NB, kMarkLockWait);
  if (!lock.ok()) return 0;
  // Another process may have finished it while this one waited.
  if (::lstat(mark.path, &st) != 0) {
    if (errno == ENOENT) return 0;
    TAVO_ERR(ERR_OPEN_FAILED);
    return -1;
  }
  SysLog(LOG_NOTICE, "%s:%d finishing the dump marked by [%s]", TAVO_MODULE, __LINE__, mark.path);
  if (mark.move_into_place() < 0) {
    SysLog(LOG_ERR, "%s:%d %s() failed!! errno=%d/%m", TAVO_MODULE, __LINE__, mark.move_name, errno);
    return -1;
  }
  if (!ClearDumpMark(mark)) return -1;
  return 1;
}

}  // namespace tavo

// Deleting a file that a migration step no longer wants.
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "updater/log.h"
#include "updater/migration.h"

namespace updt {

bool RemoveIfPresent(const char *path) { return ::unlink(path) == 0 || errno == ENOENT; }

bool RemoveOrLog(const char *path, const char *shown, int line) {
  if (RemoveIfPresent(path)) return true;
  int err = errno;
  UPDT_LOG("%s:%d(%s) Failed to remove %s, errno=(%d)[%s]", "updater", line, kUpdateConfigFn, shown, err,
           std::strerror(err));
  return false;
}

}  // namespace updt

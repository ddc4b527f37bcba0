// Reading whether a record file has been replaced by a rebuild. The mark is
// read from the file as it is now: a handle keeps the pages it has read, so
// a mark another process set since would not show through it.
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>

#include "tavo/bdb_handle.h"

#define TAVO_MODULE "bdb_deprecated_get"
#include "tavo/error.h"

namespace {

// A second, read-only view of the file the handle has open (by its
// descriptor, so the same file also when its name now names another).
[[nodiscard]] tavo::DbPtr FreshView(DB *raw) {
  const int fd = raw->fd(raw);
  if (fd < 0) {
    TAVO_DB_FAILED(tavo::DbCall::kGet, EBADF);
    return nullptr;
  }
  char path[32];
  std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
  tavo::DbPtr view(dbopen(path, O_RDONLY, 0, DB_BTREE, nullptr));
  if (!view) {
    TAVO_DB_FAILED(tavo::DbCall::kGet, errno);
    return nullptr;
  }
  const int view_fd = view->fd(view.get());
  struct stat held;
  struct stat seen;
  if (view_fd < 0 || fstat(fd, &held) != 0 || fstat(view_fd, &seen) != 0) {
    TAVO_DB_FAILED(tavo::DbCall::kGet, view_fd < 0 ? EBADF : errno);
    return nullptr;
  }
  if (held.st_dev != seen.st_dev || held.st_ino != seen.st_ino) {
    TAVO_DB_FAILED(tavo::DbCall::kGet, ESTALE);
    return nullptr;
  }
  return view;
}

}  // namespace

extern "C" int TAVOBDbDeprecatedGet(TAVOBDB *db) {
  if (db == nullptr || !db->db) {
    TAVO_ERR(ERR_BAD_PARAMETER);
    return -1;
  }
  DB *raw = db->db.get();
  // This handle's own unwritten changes first.
  if (!db->read_only && raw->sync(raw, 0) != 0) {
    TAVO_DB_FAILED(tavo::DbCall::kSync, errno);
    return -1;
  }
  TAVOBDB view;
  view.db = FreshView(raw);
  if (!view.db) return -1;
  int32_t mark = -1;
  if (tavo::ReadIntRecord(&view, tavo::kDeprecatedKey, &mark, TAVO_MODULE, __LINE__) != 0) return -1;
  if (mark != 0 && mark != 1) {
    TAVO_ERR(ERR_BAD_FORMAT);
    return -1;
  }
  return mark;
}

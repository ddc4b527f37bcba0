// Opening a record file: the path is examined first (a regular file owned
// by root, never a link), created by the store itself when asked, checked to
// hold a B-tree before the library sees it, and the file the library opened
// is checked to be the one examined.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <new>

#include "tavo/bdb_handle.h"
#include "tavo/unique_fd.h"

#define TAVO_MODULE "bdb_open"
#include "tavo/error.h"

namespace {

constexpr std::uint32_t kBtreeMagic = BTREEMAGIC;
// The metadata page at the start of a B-tree file: the magic after the
// log sequence number and the page number, the access method's flags
// (duplicate keys: bit 0) after the counts.
constexpr std::size_t kMagicOffset = 12;
constexpr std::size_t kFlagsOffset = 48;
constexpr std::size_t kMetaBytes = 52;
constexpr std::uint32_t kDupFlag = 0x1;
constexpr int kPassedFlags = O_ACCMODE | O_CREAT | O_TRUNC;

[[nodiscard]] bool SameFile(const struct stat &a, const struct stat &b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Records the code of a failed open(2), dbopen or examination with errno err.
void OpenFailed(int line, int err, const char *what) {
  int code = ERR_OPEN_FAILED;
  switch (err) {
    case EINVAL:
      code = ERR_INVALID_ARGUMENT;
      break;
    case EACCES:
      code = ERR_ACCESS_DENIED;
      break;
    case ENOSPC:
      code = ERR_NO_SPACE;
      break;
    case ENOENT:
      code = ERR_FILE_MISSING;
      break;
    default:
      errno = err;
      tavo::SysLog(LOG_NOTICE, "%s:%d errno=%d/%m, %s failed.", TAVO_MODULE, line, err, what);
      break;
  }
  TLIBErrSet(code, TAVO_MODULE, line);
  errno = err;
}

// A path the store does not use.
void Refused(int line, const char *path, const char *why) {
  tavo::SysLog(LOG_ERR, "%s:%d %s refused: %s.", TAVO_MODULE, line, path, why);
  TLIBErrSet(ERR_ACCESS_DENIED, TAVO_MODULE, line);
}

// Whether the file examined as *st can be used: a regular file of root's.
[[nodiscard]] bool Acceptable(const char *path, const struct stat &st) {
  if (S_ISLNK(st.st_mode)) {
    Refused(__LINE__, path, "a symbolic link");
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    Refused(__LINE__, path, "not a regular file");
    return false;
  }
  if (st.st_uid != 0) {
    Refused(__LINE__, path, "not owned by root");
    return false;
  }
  return true;
}

// Reads exactly len bytes at offset; false with errno on an error, and with
// errno EINVAL when the file ends first (then it holds no B-tree).
[[nodiscard]] bool ReadExactly(int fd, void *buf, std::size_t len, off_t offset) {
  auto *p = static_cast<unsigned char *>(buf);
  std::size_t done = 0;
  while (done < len) {
    ssize_t n = pread(fd, p + done, len - done, offset + static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) {
      errno = EINVAL;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// A 32-bit field of the metadata page, in the byte order the magic shows.
[[nodiscard]] std::uint32_t MetaField(const unsigned char *p, bool big_endian) {
  return big_endian ? std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3]
                    : std::uint32_t{p[3]} << 24 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[1]} << 8 | p[0];
}

void NotARecordFile(int line, const char *path, const char *why) {
  tavo::SysLog(LOG_ERR, "%s:%d %s is not a usable record file: %s.", TAVO_MODULE, line, path, why);
  TLIBErrSet(ERR_INVALID_ARGUMENT, TAVO_MODULE, line);
  errno = EINVAL;
}

// Opens the existing file examined as *st the way the library will (access
// mode), so that a refusal (EACCES, EROFS ...) is seen here, and checks
// what the library would refuse with EINVAL only after printing to
// standard error: a file without a B-tree's metadata page (its magic in
// either byte order), or one without duplicate keys opened for them. An
// empty file is initialised (*oflags gets O_TRUNC) when the caller may
// create, and refused otherwise.
[[nodiscard]] bool UsableRecordFile(const char *path, const struct stat &st, int *oflags, int allow_dup) {
  tavo::UniqueFd fd(open(path, (*oflags & O_ACCMODE) | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY));
  if (!fd) {
    OpenFailed(__LINE__, errno, "open");
    return false;
  }
  struct stat now;
  if (fstat(fd.get(), &now) != 0) {
    OpenFailed(__LINE__, errno, "fstat");
    return false;
  }
  if (!SameFile(st, now)) {
    Refused(__LINE__, path, "replaced while it was examined");
    return false;
  }
  if ((*oflags & O_TRUNC) != 0) return true;
  if (now.st_size == 0) {
    if ((*oflags & O_CREAT) != 0 && (*oflags & O_ACCMODE) == O_RDWR) {
      *oflags |= O_TRUNC;
      return true;
    }
    NotARecordFile(__LINE__, path, "empty");
    return false;
  }
  unsigned char meta[kMetaBytes];
  if (!ReadExactly(fd.get(), meta, sizeof meta, 0)) {
    if (errno == EINVAL)
      NotARecordFile(__LINE__, path, "too short");
    else
      OpenFailed(__LINE__, errno, "read");
    return false;
  }
  const bool big_endian = MetaField(meta + kMagicOffset, true) == kBtreeMagic;
  if (!big_endian && MetaField(meta + kMagicOffset, false) != kBtreeMagic) {
    NotARecordFile(__LINE__, path, "no B-tree");
    return false;
  }
  if (allow_dup == 1 && (MetaField(meta + kFlagsOffset, big_endian) & kDupFlag) == 0) {
    NotARecordFile(__LINE__, path, "made without duplicate keys");
    return false;
  }
  return true;
}

enum class Found { kExisting, kCreated, kFailed };

// Examines path, creating it (empty, exclusively, mode set whatever the
// umask) when it is missing and create is set. *st describes the file.
[[nodiscard]] Found Examine(const char *path, bool create, mode_t mode, struct stat *st) {
  // A second round only when another process created the file between the
  // look and the exclusive create.
  for (int round = 0; round < 2; ++round) {
    if (lstat(path, st) == 0) return Acceptable(path, *st) ? Found::kExisting : Found::kFailed;
    if (errno != ENOENT || !create) {
      OpenFailed(__LINE__, errno, "lstat");
      return Found::kFailed;
    }
    tavo::UniqueFd fd(open(path, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600));
    if (!fd) {
      if (errno == EEXIST) continue;
      OpenFailed(__LINE__, errno, "open");
      return Found::kFailed;
    }
    if (fchmod(fd.get(), mode) != 0 || fstat(fd.get(), st) != 0) {
      const int err = errno;
      (void)unlink(path);
      OpenFailed(__LINE__, err, "fchmod");
      return Found::kFailed;
    }
    return Found::kCreated;
  }
  OpenFailed(__LINE__, EEXIST, "open");
  return Found::kFailed;
}

TAVOBDB *Open(const char *path, int flags, int allow_dup) {
  const bool root = geteuid() == 0;
  const mode_t mode = (flags & TAVO_BDB_ROOT_ONLY) != 0 ? 0600 : 0644;
  // Anything but read-only is read-write; only a writer truncates.
  int oflags = flags & kPassedFlags;
  oflags = (oflags & O_ACCMODE) == O_RDONLY ? oflags & ~O_TRUNC : (oflags & ~O_ACCMODE) | O_RDWR;
  if (!root) oflags = O_RDONLY;

  TAVOBDB *handle = new (std::nothrow) TAVOBDB;
  if (handle == nullptr) {
    TAVO_ERR(ERR_OUT_OF_MEMORY);
    return nullptr;
  }
  std::unique_ptr<TAVOBDB> owned(handle);

  struct stat before;
  const Found found = Examine(path, (oflags & O_CREAT) != 0, mode, &before);
  if (found == Found::kFailed) return nullptr;
  if (found == Found::kExisting && !UsableRecordFile(path, before, &oflags, allow_dup)) return nullptr;
  // A file made just now is empty: truncating makes it a B-tree quietly.
  if (found == Found::kCreated) oflags = O_RDWR | O_TRUNC;

  BTREEINFO dup_info{};
  dup_info.flags = R_DUP;
  // The file exists now: the library only opens it (never creates it
  // through a link planted in between). It prints to standard error what
  // it dislikes in a file; the checks above leave it nothing to dislike.
  tavo::DbPtr db(dbopen(path, oflags & ~O_CREAT, 0600, DB_BTREE, allow_dup == 1 ? &dup_info : nullptr));
  // A file this call made is not left behind by a failure.
  auto failed = [&] {
    if (found == Found::kCreated) (void)unlink(path);
    return nullptr;
  };
  if (!db) {
    OpenFailed(__LINE__, errno, "dbopen");
    return failed();
  }
  const int fd = db->fd(db.get());
  struct stat opened;
  if (fd < 0 || fstat(fd, &opened) != 0) {
    OpenFailed(__LINE__, fd < 0 ? EBADF : errno, "fstat");
    return failed();
  }
  if (!SameFile(before, opened)) {
    Refused(__LINE__, path, "replaced while it was opened");
    return failed();
  }
  if (root && fchmod(fd, mode) != 0)
    tavo::SysLog(LOG_ERR, "%s:%d errno=%d/%m, chmod failed.", TAVO_MODULE, __LINE__, errno);
  handle->db = std::move(db);
  handle->cursor_mode = TAVO_BDB_CURSOR_NEXT;
  handle->read_only = (oflags & O_ACCMODE) == O_RDONLY;
  return owned.release();
}

}  // namespace

extern "C" TAVOBDB *TAVOBDbOpen(const char *path, int flags, int allow_dup) {
  if (path == nullptr || path[0] == '\0') {
    TAVO_ERR(ERR_BAD_PARAMETER);
    return nullptr;
  }
  return Open(path, flags, allow_dup);
}

// The lock directory and its lock files: checked, and made when missing.
//
// "/tmp" is writable by everyone, so nothing here follows a symbolic link:
// the directory is opened with O_NOFOLLOW and checked through that same
// descriptor, and the lock files are made relative to it. A directory that
// someone other than root or the caller owns could have its lock files
// swapped under us, so it is refused rather than used.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tavo/filelock_state.h"
#include "tavo/syslog.h"
#include "tavosdk/filelock.h"

#define TAVO_MODULE "file_lock_check_dir"
#include "tavo/error.h"

namespace {

constexpr mode_t kDirMakeMode = 0700;
constexpr mode_t kDirMode = 0755;
constexpr mode_t kFileMode = 0644;

// Opens kLockDir, making it first when it is missing; refuses anything but
// a real directory owned by root or by the caller.
[[nodiscard]] int OpenDir(tavo::UniqueFd *dir) {
  bool made = false;
  if (mkdir(tavo::kLockDir, kDirMakeMode) == 0) {
    made = true;
  } else if (errno != EEXIST) {
    tavo::SysLog(LOG_ERR, "%s(%d): mkdir %s failed", TAVO_MODULE, __LINE__, tavo::kLockDir);
    TAVO_ERR(ERR_MKDIR_FAILED);
    return -1;
  }
  tavo::UniqueFd fd(open(tavo::kLockDir, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  struct stat st;
  if (!fd || fstat(fd.get(), &st) != 0) {
    // ELOOP: a symbolic link; ENOTDIR: something else in the way.
    tavo::SysLog(LOG_ERR, "%s(%d): %s is not a directory", TAVO_MODULE, __LINE__, tavo::kLockDir);
    TAVO_ERR(ERR_MKDIR_FAILED);
    return -1;
  }
  if (st.st_uid != 0 && st.st_uid != geteuid()) {
    tavo::SysLog(LOG_ERR, "%s(%d): %s belongs to uid %u, refused", TAVO_MODULE, __LINE__,
                 tavo::kLockDir, static_cast<unsigned>(st.st_uid));
    TAVO_ERR(ERR_MKDIR_FAILED);
    return -1;
  }
  if (made && fchmod(fd.get(), kDirMode) != 0) {
    tavo::SysLog(LOG_ERR, "%s(%d): chmod %s failed", TAVO_MODULE, __LINE__, tavo::kLockDir);
    TAVO_ERR(ERR_MKDIR_FAILED);
    return -1;
  }
  *dir = std::move(fd);
  return 0;
}

[[nodiscard]] bool IsRegularFile(int dir, const char *name) {
  struct stat st;
  return fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode);
}

// Makes the lock file name in dir when it is not there yet. Something else
// by that name (a symbolic link, a directory, a device) is not replaced.
[[nodiscard]] int EnsureLockFile(int dir, const char *name) {
  if (IsRegularFile(dir, name)) return 0;
  tavo::UniqueFd fd(
      openat(dir, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kFileMode));
  // Another process may have made it since the look above.
  if (!fd && !(errno == EEXIST && IsRegularFile(dir, name))) return -1;
  return fd.close();
}

}  // namespace

namespace tavo {

int OpenLockDir(UniqueFd *dir) {
  UniqueFd fd;
  if (OpenDir(&fd) != 0) return -1;
  for (const LockRow &row : LockTable()) {
    if (EnsureLockFile(fd.get(), row.name()) != 0) {
      SysLog(LOG_ERR, "%s(%d): cannot make %s", TAVO_MODULE, __LINE__, row.path);
      TAVO_ERR(ERR_OPEN_FAILED);
      return -1;
    }
  }
  *dir = std::move(fd);
  return 0;
}

}  // namespace tavo

extern "C" {

int TLIBFileLockCheckDir(void) {
  tavo::UniqueFd dir;
  return tavo::OpenLockDir(&dir);
}

}  // extern "C"

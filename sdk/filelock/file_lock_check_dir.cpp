// The lock directory and its lock files: checked, and made when missing.
//
// "/tmp" is writable by everyone, so nothing here follows a symbolic link:
// the directory is opened with O_NOFOLLOW and checked through that same
// descriptor, and the lock files are made relative to it. A directory that
// someone other than root or the caller owns could have its lock files
// swapped under us, so it is never used. An unprivileged caller refuses it;
// root, whose writers would otherwise be held up until someone removed it,
// moves it aside and makes its own.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "tavo/filelock_state.h"
#include "tavo/syslog.h"
#include "tavosdk/filelock.h"

#define TAVO_MODULE "file_lock_check_dir"
#include "tavo/error.h"

namespace {

constexpr mode_t kDirMakeMode = 0700;
constexpr mode_t kDirMode = 0755;
constexpr mode_t kFileMode = 0644;
// How often root moves a foreign directory aside before it gives up (each
// time another one could have been put in its place).
constexpr int kTakeBackTries = 3;

// Moves the directory examined as foreign (identified by its device and
// inode) from kLockDir to a fresh name in /tmp. The name is a directory
// made for the purpose, which the rename replaces; rename works on the
// entry itself and never follows a link. When what was moved turns out not
// to be the directory examined (it was replaced in between), it is put
// back. Returns whether it was moved aside.
[[nodiscard]] bool MoveAside(const struct stat &foreign) {
  char aside[] = "/tmp/lock.foreign.XXXXXX";
  if (mkdtemp(aside) == nullptr) return false;
  if (rename(tavo::kLockDir, aside) != 0) {
    (void)rmdir(aside);
    return false;
  }
  struct stat moved;
  if (lstat(aside, &moved) == 0 && moved.st_dev == foreign.st_dev && moved.st_ino == foreign.st_ino) {
    tavo::SysLog(LOG_ERR, "%s(%d): %s of uid %u moved aside to %s", TAVO_MODULE, __LINE__, tavo::kLockDir,
                 static_cast<unsigned>(foreign.st_uid), aside);
    return true;
  }
  (void)rename(aside, tavo::kLockDir);
  return false;
}

// Opens kLockDir, making it first when it is missing; refuses anything but
// a real directory owned by root or by the caller. Root moves a directory
// of another account aside and makes its own.
[[nodiscard]] int OpenDir(tavo::UniqueFd *dir) {
  for (int tries = 0;; ++tries) {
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
      fd.reset();
      if (geteuid() == 0 && tries < kTakeBackTries && MoveAside(st)) continue;
      tavo::SysLog(LOG_ERR, "%s(%d): %s belongs to uid %u, refused", TAVO_MODULE, __LINE__, tavo::kLockDir,
                   static_cast<unsigned>(st.st_uid));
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
}

[[nodiscard]] bool IsRegularFile(int dir, const char *name) {
  struct stat st;
  return fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode);
}

// The directory the last full check approved, and what it was then.
struct CheckedDir {
  tavo::UniqueFd fd;
  dev_t dev = 0;
  ino_t ino = 0;
};

CheckedDir &Cache() {
  static CheckedDir cache;
  return cache;
}

// Whether kLockDir is still the directory held in the cache, with an owner
// the full check accepts.
[[nodiscard]] bool StillTheCheckedDir(const CheckedDir &c) {
  struct stat st;
  return lstat(tavo::kLockDir, &st) == 0 && S_ISDIR(st.st_mode) && st.st_dev == c.dev && st.st_ino == c.ino &&
         (st.st_uid == 0 || st.st_uid == geteuid());
}

// Keeps dir as the checked directory.
void Remember(tavo::UniqueFd dir) {
  CheckedDir &c = Cache();
  struct stat st;
  if (fstat(dir.get(), &st) != 0) {
    c.fd.reset();
    return;
  }
  c.fd = std::move(dir);
  c.dev = st.st_dev;
  c.ino = st.st_ino;
}

// Makes the lock file name in dir when it is not there yet, readable by
// every account whatever the umask (taking a lock needs only to open the
// file for reading). Something else by that name (a symbolic link, a
// directory, a device) is not replaced.
[[nodiscard]] int EnsureLockFile(int dir, const char *name) {
  if (IsRegularFile(dir, name)) return 0;
  tavo::UniqueFd fd(openat(dir, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kFileMode));
  if (!fd) {
    // Another process may have made it since the look above.
    return errno == EEXIST && IsRegularFile(dir, name) ? 0 : -1;
  }
  if (fchmod(fd.get(), kFileMode) != 0) return -1;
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

int CheckedLockDir() {
  CheckedDir &c = Cache();
  if (c.fd && StillTheCheckedDir(c)) return c.fd.get();
  c.fd.reset();
  UniqueFd dir;
  if (OpenLockDir(&dir) != 0) return -1;
  Remember(std::move(dir));
  if (!c.fd) {
    TAVO_ERR(ERR_OPEN_FAILED);
    return -1;
  }
  return c.fd.get();
}

void ForgetCheckedLockDir() { Cache().fd.reset(); }

}  // namespace tavo

extern "C" {

int TLIBFileLockCheckDir(void) {
  tavo::UniqueFd dir;
  if (tavo::OpenLockDir(&dir) != 0) return -1;
  Remember(std::move(dir));
  return 0;
}

}  // extern "C"

// The process-wide table of named file locks shared by the lock, unlock and
// directory-check operations.
#ifndef TAVO_INTERNAL_FILELOCK_STATE_H
#define TAVO_INTERNAL_FILELOCK_STATE_H

#include <array>
#include <string_view>

#include "tavo/unique_fd.h"
#include "tavosdk/filelock.h"

namespace tavo {

// The lock directory, without its trailing slash.
inline constexpr const char *kLockDir = "/tmp/lock";

// Low four bits of a lock mask: the flock operation.
inline constexpr int kLockOpMask = TLIB_LOCK_OP_MASK;

struct LockRow {
  const char *path;  // constant: the lock file
  int bit;           // constant: a single lock bit (TLIB_LOCK_...)
  UniqueFd handle;   // the open lock file while this process holds the lock
  int count = 0;     // how many times this process holds it
  int mode = 0;      // the flock operation it was taken with

  // The file's name inside kLockDir (the tail of path).
  [[nodiscard]] const char *name() const {
    std::string_view p(path);
    return path + p.rfind('/') + 1;
  }
};

inline constexpr int kLockRowCount = 18;

// The rows in the order in which locks are always taken. Plain process-wide
// data for use from one thread.
std::array<LockRow, kLockRowCount> &LockTable();

// Checks the lock directory and creates what is missing (see
// TLIBFileLockCheckDir); on success *dir is the checked directory, opened
// without following a symbolic link. Records its own errors.
[[nodiscard]] int OpenLockDir(UniqueFd *dir);

// The checked lock directory, kept open for the life of the process: the
// full check (OpenLockDir) runs on first use, and again whenever the entry
// at kLockDir is no longer the directory that was checked (removed, moved
// aside, replaced, given to another owner), which costs one lstat a call.
// Returns its descriptor (owned by the cache), or -1 with the error
// recorded.
[[nodiscard]] int CheckedLockDir();

// Drops the kept directory, so that the next CheckedLockDir runs the full
// check (used when a lock file has gone missing since it ran).
void ForgetCheckedLockDir();

// Lowers the count of each held row in bits by one; a row whose count drops
// to zero is unlocked and closed. Returns 0, or -1 when an unlock or close
// failed (recorded as ERR_UNLOCK_FAILED).
[[nodiscard]] int ReleaseLocks(int bits);

}  // namespace tavo

#endif

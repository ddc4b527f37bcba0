// Taking named file locks: all the locks of a mask or none, retried every
// 50 ms until the timeout.
#include <fcntl.h>
#include <sys/file.h>
#include <cerrno>
#include <ctime>

#include "tavo/filelock_state.h"
#include "tavosdk/filelock.h"

#define TAVO_MODULE "file_lock"
#include "tavo/error.h"

namespace {

constexpr long kRetryNanos = 50'000'000;  // 50 ms between attempts
constexpr long long kAttemptsPerSecond = 1'000'000'000 / kRetryNanos;

void SleepBetweenAttempts() {
  timespec left{0, kRetryNanos};
  while (nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

// The lock is held shared and the caller now wants it exclusive: raising the
// count would hand out an exclusive lock that is not one, and converting it
// would let another process in between, so this is refused.
[[nodiscard]] bool SharedToExclusive(int held_mode, int op) {
  return (held_mode & LOCK_SH) != 0 && (op & LOCK_EX) != 0;
}

enum class Attempt { kHeld, kRetry, kRefused };

// One walk over the table in table order. On anything but kHeld every count
// this walk raised has been lowered again. Sets *missing when a lock file was
// not there.
[[nodiscard]] Attempt TryOnce(int dir, int wanted, int op, bool *missing) {
  int held_now = 0;  // bits this walk holds
  int touched = 0;   // bits whose count this walk raised
  for (tavo::LockRow &row : tavo::LockTable()) {
    if ((wanted & row.bit) == 0) continue;
    if (row.handle) {
      ++row.count;
      touched |= row.bit;
      if (SharedToExclusive(row.mode, op)) {
        (void)tavo::ReleaseLocks(touched);
        return Attempt::kRefused;
      }
      held_now |= row.bit;
      continue;
    }
    tavo::UniqueFd fd(openat(dir, row.name(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd) {
      // Not obtainable this time; a file removed since the directory was
      // checked is made anew by the check before the next attempt.
      if (errno == ENOENT) *missing = true;
      continue;
    }
    row.handle = std::move(fd);
    row.count = 1;
    touched |= row.bit;
    if (flock(row.handle.get(), op) != 0) {
      (void)tavo::ReleaseLocks(touched);
      return Attempt::kRetry;
    }
    row.mode = op;
    held_now |= row.bit;
  }
  if (held_now == wanted) return Attempt::kHeld;
  (void)tavo::ReleaseLocks(held_now);
  return Attempt::kRetry;
}

}  // namespace

extern "C" {

int TLIBFileLock(int mask, int timeout) {
  const int op = mask & tavo::kLockOpMask;
  const int wanted = mask & ~tavo::kLockOpMask;
  // Without a shared or an exclusive request flock would unlock (LOCK_UN) and
  // report success for a lock nobody holds.
  if ((op & (LOCK_SH | LOCK_EX)) == 0) {
    TAVO_ERR(ERR_BAD_PARAMETER);
    return -1;
  }
  int dir = tavo::CheckedLockDir();
  if (dir < 0) return -1;
  bool rechecked = false;

  // Attempts at time 0 and every 50 ms while the time waited does not exceed
  // the timeout: 5 s gives 101. A negative timeout means one attempt too.
  const long long attempts = timeout > 0 ? timeout * kAttemptsPerSecond + 1 : 1;
  for (long long n = 1;; ++n) {
    bool missing = false;
    switch (TryOnce(dir, wanted, op, &missing)) {
      case Attempt::kHeld:
        return 0;
      case Attempt::kRefused:
        TAVO_ERR(ERR_LOCK_FAILED);
        return -1;
      case Attempt::kRetry:
        break;
    }
    if (missing && !rechecked) {
      // The kept directory lost a lock file: the full check makes it again
      // (or fails as it would have before the first attempt), and the
      // attempt is made again at once without counting.
      tavo::ForgetCheckedLockDir();
      dir = tavo::CheckedLockDir();
      if (dir < 0) return -1;
      rechecked = true;
      --n;
      continue;
    }
    if (n >= attempts) break;
    SleepBetweenAttempts();
  }
  TAVO_ERR(ERR_LOCK_FAILED);
  return -1;
}

}  // extern "C"

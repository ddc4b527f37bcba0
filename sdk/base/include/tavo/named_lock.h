// A scoped hold on named file locks: the locks a mask names are taken when
// the guard is made and released when it goes out of scope, on every path
// out of the caller's code.
#ifndef TAVO_BASE_NAMED_LOCK_H
#define TAVO_BASE_NAMED_LOCK_H

#include "tavosdk/filelock.h"

namespace tavo {

class NamedLock {
 public:
  // Takes every lock of mask (lock bits and flock operation, see
  // TLIBFileLock), waiting up to timeout seconds. ok() tells whether they
  // are held; a guard that failed holds and releases nothing (the error
  // state tells why).
  [[nodiscard]] static NamedLock Take(int mask, int timeout) {
    NamedLock lock;
    if (TLIBFileLock(mask, timeout) == 0) {
      lock.bits_ = mask & ~TLIB_LOCK_OP_MASK;
      lock.held_ = true;
    }
    return lock;
  }

  NamedLock(NamedLock &&other) noexcept : bits_(other.bits_), held_(other.held_) { other.held_ = false; }
  NamedLock(const NamedLock &) = delete;
  NamedLock &operator=(const NamedLock &) = delete;
  NamedLock &operator=(NamedLock &&) = delete;
  ~NamedLock() { (void)Release(); }

  [[nodiscard]] bool ok() const { return held_; }

  // Releases the locks now (one count of each, see TLIBFileUnlock). Returns
  // 0, or -1 when an unlock or close failed; 0 when nothing is held.
  [[nodiscard]] int Release() {
    if (!held_) return 0;
    held_ = false;
    return TLIBFileUnlock(bits_);
  }

 private:
  NamedLock() = default;

  int bits_ = 0;
  bool held_ = false;
};

}  // namespace tavo

#endif

// Releasing named file locks: one count at a time, or all of them at once in
// a freshly forked child.
#include <sys/file.h>

#include "tavo/filelock_state.h"
#include "tavosdk/filelock.h"

#define TAVO_MODULE "file_unlock"
#include "tavo/error.h"

namespace tavo {

int ReleaseLocks(int bits) {
  int rc = 0;
  for (LockRow &row : LockTable()) {
    if (!row.handle || (bits & row.bit) == 0) continue;
    if (row.count > 1) {
      --row.count;
      continue;
    }
    if (flock(row.handle.get(), LOCK_UN) != 0) {
      TAVO_ERR(ERR_UNLOCK_FAILED);
      rc = -1;
    }
    if (row.handle.close() != 0) {
      TAVO_ERR(ERR_UNLOCK_FAILED);
      rc = -1;
    }
    row.count = 0;
  }
  return rc;
}

}  // namespace tavo

extern "C" {

int TLIBFileUnlock(int bits) { return tavo::ReleaseLocks(bits); }

int TLIBFileUnlockAll(void) {
  // No flock(LOCK_UN) here: right after fork the descriptors share the
  // parent's open files, and unlocking them would free the parent's locks.
  // Closing our copies leaves those locks in force.
  int rc = 0;
  for (tavo::LockRow &row : tavo::LockTable()) {
    row.count = 0;
    if (row.handle && row.handle.close() != 0) {
      TAVO_ERR(ERR_UNLOCK_FAILED);
      rc = -1;
    }
  }
  return rc;
}

}  // extern "C"

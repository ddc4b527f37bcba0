// Named file locks: one empty lock file per guarded resource under
// "/tmp/lock/", locked with flock.
//
// A lock mask is the OR of lock bits (TLIB_LOCK_SETTINGS ..., one per named
// lock) and, in its low four bits, the flock operation (TLIB_LOCK_SHARED_NB
// or TLIB_LOCK_EXCLUSIVE_NB as a rule). Within a process every lock is
// reference-counted, so nested code may take a lock that an outer caller
// already holds. The lock table is plain process-wide state for use from one
// thread.
#ifndef TAVOSDK_FILELOCK_H
#define TAVOSDK_FILELOCK_H

#include "tavosdk/base.h"

TAVOSDK_API_BEGIN
#ifdef __cplusplus
extern "C" {
#endif

// The lock bits, each named after what its lock guards, listed in the order
// in which locks are always taken (not the order of the bits).
#define TLIB_LOCK_SETTINGS 0x800      // "lock_tavoinfo": the settings file
#define TLIB_LOCK_PASSWD 0x10         // "lock_pw": the user database
#define TLIB_LOCK_GROUP 0x20          // "lock_gr": the group database
#define TLIB_LOCK_RC 0x80             // "lock_rc"
#define TLIB_LOCK_HOST 0x100          // "lock_host"
#define TLIB_LOCK_SMB 0x40            // "lock_smb": the file-sharing accounts
#define TLIB_LOCK_EXPORTS 0x200       // "lock_exports"
#define TLIB_LOCK_NW 0x400            // "lock_nw"
#define TLIB_LOCK_APPLE 0x1000        // "lock_apple"
#define TLIB_LOCK_SNMP 0x2000         // "lock_snmp"
#define TLIB_LOCK_WIN 0x4000          // "lock_win"
#define TLIB_LOCK_TAPE_BACKUP 0x8000  // "lock_tapebkp"
#define TLIB_LOCK_CONNECT 0x10000     // "lock_connect"
#define TLIB_LOCK_USB_ID_MAP 0x20000  // "lock_usbidmap"
#define TLIB_LOCK_DUSER_UID 0x40000   // "lock_duseruid"
#define TLIB_LOCK_DUSER_GID 0x80000   // "lock_dusergid"
#define TLIB_LOCK_FSTAB 0x100000      // "lock_fstab"
#define TLIB_LOCK_HOTSWAP 0x200000    // "lock_hotswap"

// The flock operation in a lock mask's low four bits.
#define TLIB_LOCK_SHARED 0x1                                              // flock's shared lock
#define TLIB_LOCK_EXCLUSIVE 0x2                                           // flock's exclusive lock
#define TLIB_LOCK_NO_WAIT 0x4                                             // flock's don't-block flag
#define TLIB_LOCK_SHARED_NB (TLIB_LOCK_SHARED | TLIB_LOCK_NO_WAIT)        // shared, without blocking
#define TLIB_LOCK_EXCLUSIVE_NB (TLIB_LOCK_EXCLUSIVE | TLIB_LOCK_NO_WAIT)  // exclusive, without blocking
#define TLIB_LOCK_OP_MASK 0xF                                             // the bits that hold the operation

// Makes sure "/tmp/lock/" and every lock file exist, creating what is
// missing (the directory with mode 0755, the files empty with mode 0644,
// whatever the umask). A "/tmp/lock" that is a symbolic link or not a
// directory is refused. A directory owned neither by root nor by the caller
// is never used: a root caller moves it aside (renamed, not followed, to a
// fresh name "/tmp/lock.foreign.*", kept as it was) and makes its own; any
// other caller refuses it. Lock files are created without following
// symbolic links. Returns 0, or -1 with ERR_MKDIR_FAILED (the directory
// cannot be made or is refused) or ERR_OPEN_FAILED (a lock file cannot be
// made) in the error state.
TAVO_MUST_CHECK int TLIBFileLockCheckDir(void);

// Takes every lock named by the bits of mask with the operation in mask's
// low four bits, all or none. Attempts are made at once and then every
// 50 ms for up to timeout seconds (timeout 5: 101 attempts; 0 or a negative
// timeout: exactly one). Locks this process already holds have their count
// raised; asking for an exclusive lock (TLIB_LOCK_EXCLUSIVE_NB) on a lock
// this process holds shared (TLIB_LOCK_SHARED_NB) fails at once. A mask whose low bits ask for neither shared
// nor exclusive is refused with ERR_BAD_PARAMETER. Returns 0 when all are
// held, else -1 with ERR_LOCK_FAILED (or the directory check's code); on
// failure no lock is newly held and those held before keep their former
// counts. Pair every success with one TLIBFileUnlock of the same bits.
TAVO_MUST_CHECK int TLIBFileLock(int mask, int timeout);

// Releases one count of each held lock named in bits (the low four bits are
// ignored); a lock whose count drops to zero is unlocked and its file
// closed. Locks not held are left alone. Returns 0, or -1 when an unlock
// (ERR_UNLOCK_FAILED) or a close failed.
TAVO_MUST_CHECK int TLIBFileUnlock(int bits);

// Forgets every lock of this process: counts go to 0 and the lock files are
// closed without an explicit unlock. Meant for a child right after fork:
// the parent's locks stay in force. Returns 0, or -1 when a close failed.
TAVO_MUST_CHECK int TLIBFileUnlockAll(void);

#ifdef __cplusplus
}
#endif
TAVOSDK_API_END

#endif

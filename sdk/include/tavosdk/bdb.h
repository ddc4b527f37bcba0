// The record store: the B-tree files through which the account databases
// cache their text files (one key/value record file per handle), and the
// three bookkeeping records that say whether a cache is still current.
//
// Keys and values are byte strings with an explicit length; the store adds
// no terminator or framing. A key whose first byte is '#' is a bookkeeping
// record; cursor reads can skip them. The bookkeeping records each hold a
// 32-bit signed integer as its 4 bytes in the host's byte order:
//
//   key (exact bytes)    key length  value
//   "#TAVO@SYNC@TIME"    15          modification time of the source text file
//   "#TAVO@DEPRECATED"   17 (+NUL)   0 = current, 1 = replaced by a rebuild
//   "#TAVO@EXPIRE@TIME"  17          when domain accounts were last loaded
//
// Caller buffers: reads copy into a heap block of the caller, passed as the
// address of its pointer and the address of its capacity. The block starts
// out null with capacity 0. A read that needs more room puts the value into
// a new block (the old one is released); after every successful read the
// capacity variable holds the length of the value just copied, and a value
// of length 0 leaves the block released (null, capacity 0). A failed read
// leaves block and capacity as they were. The caller frees the block with
// free (or TLIBMemFree).
//
// Files: only regular files owned by root are used. A path that is a
// symbolic link, is not a regular file or belongs to another account is
// refused, and the file opened is checked to be the file examined. Files
// are created by the store itself (never through a link), and a root caller
// sets the mode of every file it opens: 0644 (only root writes, everyone
// reads) or, with TAVO_BDB_ROOT_ONLY, 0600, whatever the umask. A caller
// that is not root opens read-only and creates nothing.
//
// Nothing here locks: the layers above serialise writers. A handle belongs
// to one thread.
#ifndef TAVOSDK_BDB_H
#define TAVOSDK_BDB_H

#include <db_185.h>
#include <stdint.h>

#include "tavosdk/base.h"

TAVOSDK_API_BEGIN
#ifdef __cplusplus
extern "C" {
#endif

// One open record file.
typedef struct TAVOBDB TAVOBDB;

// Open flag (alongside the open(2) flags) for caches that hold password
// hashes: the file is made readable and writable by root only (mode 0600)
// instead of readable by everyone (0644).
#define TAVO_BDB_ROOT_ONLY 0x40000000

// Cursor modes of TAVOBDbCursorSetType.
enum {
  TAVO_BDB_CURSOR_KEY = 1,    // the first record whose key is not less than the caller's key
  TAVO_BDB_CURSOR_FIRST = 2,  // the first record
  TAVO_BDB_CURSOR_LAST = 3,   // the last record
  TAVO_BDB_CURSOR_NEXT = 4,   // the next record (the first on a cursor never positioned)
  TAVO_BDB_CURSOR_PREV = 5,   // the previous record
};

// Opens the B-tree record file path. flags: O_RDONLY or O_RDWR (any other
// access mode counts as O_RDWR), optionally O_CREAT and (with O_RDWR)
// O_TRUNC, and TAVO_BDB_ROOT_ONLY; other open(2) flags are ignored. An
// empty file is made a record file when O_CREAT is given, and refused
// otherwise. allow_dup 1 keeps several records under one key (a store adds
// one more; a fetch gives the first; a delete removes them all).
//
// With O_CREAT a missing file is created empty by the store (exclusively,
// never through a link). As root the file's mode is then set to 0644, or
// 0600 with TAVO_BDB_ROOT_ONLY, also for an existing file (a failure to set
// it is only logged). A caller that is not root always opens read-only and
// never creates (O_CREAT, O_TRUNC and the access mode are ignored).
//
// Returns a new handle with cursor mode TAVO_BDB_CURSOR_NEXT, or null with
// in the error state: ERR_BAD_PARAMETER (null or empty path),
// ERR_OUT_OF_MEMORY, ERR_ACCESS_DENIED (EACCES, or a path refused: a
// symbolic link, not a regular file, not owned by root, or replaced while it
// was opened), ERR_FILE_MISSING (ENOENT), ERR_NO_SPACE (ENOSPC),
// ERR_INVALID_ARGUMENT (EINVAL; among others a file that is not a record
// file, an empty file without O_CREAT, or a file made without duplicate
// keys opened with allow_dup 1, each refused without a word on standard
// error) or ERR_OPEN_FAILED (any
// other errno, also logged at notice priority). A file the call created is
// removed again when the open fails.
TAVO_MUST_CHECK TAVOBDB *TAVOBDbOpen(const char *path, int flags, int allow_dup);

// Closes the file (changes reach it at the latest now) and frees the
// handle. Returns 0 for any handle, also when the close failed, in which
// case the error state holds ERR_DEVICE_IO, ERR_INTERRUPTED, ERR_NO_SPACE
// or ERR_READ_ONLY_FS for EIO, EINTR, ENOSPC and EROFS (other errors are
// only logged). Returns -1 with ERR_BAD_PARAMETER for a null handle.
TAVO_MUST_CHECK int TAVOBDbClose(TAVOBDB *db);

// Writes every change made through the handle to the file and syncs it, so
// that another process opening the file sees them (the store otherwise
// keeps changes in its cache until the close). A handle opened read-only
// has nothing to write: 0. Returns 0, or -1 with ERR_BAD_PARAMETER (null
// handle), ERR_DEVICE_IO, ERR_INTERRUPTED, ERR_NO_SPACE, ERR_READ_ONLY_FS
// or ERR_DB_PUT_FAILED.
TAVO_MUST_CHECK int TAVOBDbSync(TAVOBDB *db);

// Stores value under key: replaces the record, or in a file opened with
// allow_dup adds one more. A key starting with '#' first loses every record
// it had, so a bookkeeping record exists only once. Returns 0, or -1 with
// ERR_BAD_PARAMETER (null handle, key or value, zero length),
// ERR_INTERRUPTED, ERR_DEVICE_IO, ERR_NO_SPACE or ERR_DB_PUT_FAILED (any
// other error; also a handle opened read-only). When removing the old
// bookkeeping record fails, the codes are those of TAVOBDbDelete.
TAVO_MUST_CHECK int TAVOBDbSet(TAVOBDB *db, const void *key, uint32_t key_len, const void *value,
                               uint32_t value_len);

// Copies the (first) value stored under key into the caller buffer.
// Returns 0, or -1 with ERR_NOT_FOUND (no such key: the buffer is left
// alone), ERR_BAD_PARAMETER, ERR_DEVICE_IO, ERR_INTERRUPTED,
// ERR_DB_GET_FAILED or the buffer's codes (ERR_OUT_OF_MEMORY).
TAVO_MUST_CHECK int TAVOBDbGet(TAVOBDB *db, const void *key, uint32_t key_len, void **pbuf, uint32_t *pcap);

// Removes every record under key. Returns 0, or -1 with ERR_NOT_FOUND,
// ERR_BAD_PARAMETER, ERR_DEVICE_IO, ERR_INTERRUPTED, ERR_NO_SPACE or
// ERR_DB_DEL_FAILED (any other error; also a handle opened read-only).
TAVO_MUST_CHECK int TAVOBDbDelete(TAVOBDB *db, const void *key, uint32_t key_len);

// Sets how the next TAVOBDbCursorGet moves (TAVO_BDB_CURSOR_*). Returns 0,
// or -1 with ERR_BAD_PARAMETER (null handle, mode outside 1 to 5).
TAVO_MUST_CHECK int TAVOBDbCursorSetType(TAVOBDB *db, uint32_t mode);

// Reads one record at the cursor into the caller's key and value buffers.
// In mode TAVO_BDB_CURSOR_KEY the key buffer holds the key to look for
// (*pkey_cap bytes). A returned record leaves the mode as it is (after FIRST
// or LAST the caller sets NEXT or PREV to walk on). With skip_special 1
// records whose key starts with '#' are passed over: FIRST and KEY then go
// on as NEXT, LAST as PREV, and the handle keeps that mode. Returns 0, or -1
// with ERR_NO_MORE_RECORDS (the walk is over: the normal end),
// ERR_BAD_PARAMETER, ERR_DEVICE_IO, ERR_INTERRUPTED, ERR_DB_GET_FAILED (a
// read that failed: never the end of the walk) or the buffers' codes.
TAVO_MUST_CHECK int TAVOBDbCursorGet(TAVOBDB *db, int skip_special, void **pkey, uint32_t *pkey_cap,
                                     void **pvalue, uint32_t *pvalue_cap);

// Points the descriptor at len bytes of data (not copied). Returns 0, or -1
// with ERR_BAD_PARAMETER for a null descriptor.
TAVO_MUST_CHECK int TAVOBDbDbtSet(DBT *dbt, const void *data, uint32_t len);

// Copies the bytes the descriptor points at into the caller buffer (see
// above). Returns 0, or -1 with ERR_BAD_PARAMETER (null argument, a buffer
// with capacity 0, more than INT_MAX bytes) or ERR_OUT_OF_MEMORY, the buffer
// left as it was.
TAVO_MUST_CHECK int TAVOBDbDbtCopyout(const DBT *dbt, void **pbuf, uint32_t *pcap);

// Stamps the file with the modification time of its source text file
// ("#TAVO@SYNC@TIME"). Returns 0 or -1 as TAVOBDbSet.
TAVO_MUST_CHECK int TAVOBDbConfSyncTimeSet(TAVOBDB *db, int32_t mtime);

// Reads the stamp into *mtime. Returns 0, or -1 with ERR_NOT_FOUND (no
// stamp), ERR_BAD_FORMAT (a stamp that is not 4 bytes), ERR_BAD_PARAMETER
// or the codes of TAVOBDbGet.
TAVO_MUST_CHECK int TAVOBDbConfSyncTimeGet(TAVOBDB *db, int32_t *mtime);

// Marks the file current (0) or replaced by a rebuild (1) in
// "#TAVO@DEPRECATED" and writes the change through to the file at once, so
// that other processes holding it open see it. Returns 0, or -1 with
// ERR_BAD_PARAMETER (value not 0 or 1), the codes of TAVOBDbSet, or for the
// write-through ERR_DEVICE_IO, ERR_INTERRUPTED, ERR_NO_SPACE,
// ERR_READ_ONLY_FS or ERR_DB_PUT_FAILED.
TAVO_MUST_CHECK int TAVOBDbDeprecatedSet(TAVOBDB *db, int32_t value);

// The file's mark (0 or 1) as the file holds it now, also when another
// process set it after this handle read it. Returns -1 when it cannot be
// read (absent included: ERR_NOT_FOUND; ERR_BAD_FORMAT for a mark that is
// not 4 bytes holding 0 or 1; the codes of TAVOBDbOpen and TAVOBDbGet):
// a failure never reads as "current".
TAVO_MUST_CHECK int TAVOBDbDeprecatedGet(TAVOBDB *db);

// Whether the file must be rebuilt from its text file, whose modification
// time is mtime: 1 when the stamp differs from it (older or newer), 0 when
// it is equal, -1 when the stamp cannot be read (missing included), with the
// codes of TAVOBDbConfSyncTimeGet.
TAVO_MUST_CHECK int TAVOBDbIsNeedToRebuild(TAVOBDB *db, int32_t mtime);

// Records the present time in "#TAVO@EXPIRE@TIME" (after a load of domain
// accounts). Returns 0 or -1 as TAVOBDbSet.
TAVO_MUST_CHECK int TAVOBDbDomainExpireTimeSet(TAVOBDB *db);

#ifdef __cplusplus
}
#endif
TAVOSDK_API_END

#endif

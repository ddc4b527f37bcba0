// The library's base: its process-wide error state, plain text logs and heap
// blocks.
//
// Error state.
//
// Every library operation that fails records a 16-bit code (a multiple of
// 256), the name of its source module and the line, and a snapshot of the
// calling stack. A successful call never clears the state: it is only
// meaningful right after a call that reported failure.
#ifndef TAVOSDK_BASE_H
#define TAVOSDK_BASE_H

#include <stddef.h>

// ---- How the C API is declared --------------------------------------------
//
// Everything between TAVOSDK_API_BEGIN and TAVOSDK_API_END is exported from
// the shared library (which hides all else). TAVO_MUST_CHECK marks an
// operation whose result tells success from failure: ignoring it warns (in
// C++ a cast to void says it is ignored on purpose).
#if defined(__GNUC__)
#define TAVOSDK_API_BEGIN _Pragma("GCC visibility push(default)")
#define TAVOSDK_API_END _Pragma("GCC visibility pop")
#else
#define TAVOSDK_API_BEGIN
#define TAVOSDK_API_END
#endif
#if defined(__cplusplus)
#define TAVO_MUST_CHECK [[nodiscard]]
#elif defined(__GNUC__)
#define TAVO_MUST_CHECK __attribute__((warn_unused_result))
#else
#define TAVO_MUST_CHECK
#endif

TAVOSDK_API_BEGIN
#ifdef __cplusplus
extern "C" {
#endif

enum {
  ERR_BUFFER_TOO_SMALL = 0x0100,
  ERR_OUT_OF_MEMORY = 0x0200,
  ERR_ACCESS_DENIED = 0x0300,
  ERR_LOCK_FAILED = 0x0400,
  ERR_UNLOCK_FAILED = 0x0500,
  ERR_NO_SUCH_FILE = 0x0600,
  ERR_FILE_MISSING = 0x0700,
  ERR_OPEN_FAILED = 0x0900,
  ERR_IO_FAILED = 0x0A00,
  ERR_WRITE_FAILED = 0x0B00,
  ERR_MKDIR_FAILED = 0x0C00,
  ERR_BAD_PARAMETER = 0x0D00,
  ERR_SHARE_NAME_INVALID = 0x1200,
  ERR_SHARE_EXISTS = 0x1300,
  ERR_SHARE_NOT_FOUND = 0x1400,
  ERR_GROUP_NAME_EMPTY = 0x1600,
  ERR_GROUP_EXISTS = 0x1700,
  ERR_GROUP_NOT_FOUND = 0x1800,
  ERR_NO_FREE_GID = 0x1900,
  ERR_USER_RECORD_INVALID = 0x1A00,
  ERR_USER_EXISTS = 0x1C00,
  ERR_USER_NOT_FOUND = 0x1D00,
  ERR_NO_FREE_UID = 0x1F00,
  ERR_NOT_FOUND = 0x2000,
  ERR_BAD_SECTION_TYPE = 0x2200,
  ERR_STAT_FAILED = 0x2700,
  ERR_RENAME_FAILED = 0x2800,
  ERR_NO_SPACE = 0x2900,
  ERR_CHILD_FAILED = 0x2A00,
  ERR_REMOVE_FAILED = 0x3900,
  ERR_BAD_FORMAT = 0x4000,
  ERR_DEVICE_IO = 0x6C00,
  ERR_FAILED = 0x8000,
  ERR_READ_ONLY_FS = 0x8400,
  ERR_ENUM_FAILED = 0x9800,
  ERR_SHARE_PATH_INVALID = 0x9900,
  ERR_INTERRUPTED = 0xAA00,
  ERR_INVALID_ARGUMENT = 0xB100,
  ERR_DB_GET_FAILED = 0xB200,
  ERR_DB_PUT_FAILED = 0xB300,
  ERR_DB_DEL_FAILED = 0xB400,
  ERR_NO_MORE_RECORDS = 0xB500,
  ERR_BAD_SHARE_TYPE = 0xB600,
  ERR_GROUP_PROTECTED = 0xB700,
  ERR_USER_PROTECTED = 0xB800,
};

// The last recorded code; 0 before the first failure.
int TLIBErrGet(void);
// Module name stored with the code (the pointer as passed), or null.
const char *TLIBErrGetFile(void);
// Source line stored with the code, or 0.
int TLIBErrGetLine(void);

// Records code, module and line, then snapshots the stack. Never fails.
// The module pointer is kept as passed: pass a string literal.
void TLIBErrSet(int code, const char *file, int line);
// Records a code without module and line (for callers outside the library).
void TLIBErrSetCode(int code);

// Releases the printable stack lines of the last recording, if any.
void TLIBErrStackFree(void);
// Writes each stack line, in order, to standard output.
void TLIBErrStackPrint(void);
// Writes each stack line to "/dev/console" when it opens and is a character
// device (it is never created or truncated), and always to the system
// logger at priority error.
void TLIBErrStackLog(void);

// ---- Plain text logs: whole lines appended, flushed and synced to disk ----

// Appends text (never used as a format) and a line feed to path, creating the
// file. Returns 0, or -1 with ERR_BAD_PARAMETER, ERR_OPEN_FAILED or
// ERR_WRITE_FAILED in the error state.
TAVO_MUST_CHECK int TLIBErrLogSet(const char *path, const char *text);

// Empties path (creating it). Returns 0, also for a null path or a file that
// cannot be opened, or the close's failure value.
TAVO_MUST_CHECK int TLIBErrLogClear(const char *path);

// ---- Heap blocks ----------------------------------------------------------

// Releases a heap block handed out by the library; null is accepted.
void TLIBMemFree(void *block);

// Makes sure *pdata holds at least need bytes; *palloc is its allocated size.
// No buffer: allocates need bytes, zero-filled. A buffer already large
// enough is left as it is. Otherwise the buffer is resized to need bytes.
// Returns 0 (with *palloc = need, unless nothing was done), or -1 with
// ERR_BAD_PARAMETER (null references, need 0 or below, a buffer with an
// allocated size of 0 or below) or ERR_OUT_OF_MEMORY, when the buffer has
// been released and *pdata is null.
TAVO_MUST_CHECK int TAVOCheckAndRealloc(void **pdata, int *palloc, int need);

// realloc that never leaks: resizes block (or allocates when it is null);
// size 0 allocates nothing. Whenever the result is null the given block has
// been released.
TAVO_MUST_CHECK void *TLIBReallocf(void *block, size_t size);

#ifdef __cplusplus
}
#endif
TAVOSDK_API_END

#endif

// Process-wide error state of the library.
//
// Every library operation that fails records a 16-bit code (a multiple of
// 256), the name of its source module and the line, and a snapshot of the
// calling stack. A successful call never clears the state: it is only
// meaningful right after a call that reported failure.
#ifndef TAVOSDK_ERRORS_H
#define TAVOSDK_ERRORS_H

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

#ifdef __cplusplus
}
#endif

#endif

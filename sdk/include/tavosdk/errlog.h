// Plain text logs: whole lines appended, flushed and synced to disk.
#ifndef TAVOSDK_ERRLOG_H
#define TAVOSDK_ERRLOG_H

#ifdef __cplusplus
extern "C" {
#endif

// Appends text (never used as a format) and a line feed to path, creating the
// file. Returns 0, or -1 with ERR_BAD_PARAMETER, ERR_OPEN_FAILED or
// ERR_WRITE_FAILED in the error state.
int TLIBErrLogSet(const char *path, const char *text);

// Empties path (creating it). Returns 0, also for a null path or a file that
// cannot be opened, or the close's failure value.
int TLIBErrLogClear(const char *path);

#ifdef __cplusplus
}
#endif

#endif

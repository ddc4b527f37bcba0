// Status files the management interface polls while the updater runs, and
// the dated update log kept across runs.
#ifndef UPDATER_STATUS_H
#define UPDATER_STATUS_H

#include "tavosdk/base.h"

#ifdef __cplusplus
extern "C" {
#endif

#define UPDT_PROGRESS_FILE "/tmp/update.progress"
#define UPDT_MESSAGE_FILE "/tmp/update.message"
#define UPDT_LOG_FILE "/var/log/tavoupdate.log"

// Writes the record "<phase>:<number>:      " at the start of the progress
// file (waiting for its lock). Returns UPDTWriteStatusFile's result. The
// record is advisory: callers ignore a failure to write it (with a (void)),
// since it never changes what the update does.
TAVO_MUST_CHECK int UPDTSetProgress(char phase, int number);

// Writes text at offset 0 of path (no truncation, no line end added) under
// an exclusive flock. With wait set, retries the lock 20 more times, 337 us
// apart. A file that is missing is created with mode 0644 whatever the
// umask. A file owned by another account than root or the updater's own, or
// one with more than one link, is not written: a new file holding only text
// (mode 0644) is put in its place ("<path>.tmp", synced, renamed). Returns
// 0, -1 when the file can be neither opened nor created (or is not a
// regular file: a symbolic link is never followed), -2 when the lock cannot
// be had, -3 when writing fails.
TAVO_MUST_CHECK int UPDTWriteStatusFile(const char *path, const char *text, int wait);

// Sets key to value in the message file "/tmp/update.message", in the line
// format "%s=\"%s\"\n" (the first line of the key replaced, later ones
// dropped, else the line added). The file is always replaced whole by a new
// one of mode 0644 ("<path>.tmp", synced, renamed). The old content is
// kept only from the updater's own file (a regular file owned by root or
// the updater's account, with one link, read through no symbolic link and
// at most 4096 bytes long); whatever else stands at the path (a link, a
// file of another account) is replaced without being read. Returns 0, or
// -1 (key empty or holding "=", a quote or a line break, value with a line
// break, the old file unreadable or too long, the new one not put in place;
// the file is then as it was).
TAVO_MUST_CHECK int UPDTSetMessage(const char *key, const char *value);

// Appends "<local time>\t<message>" to the update log. A null message does
// nothing.
void UPDTLog(const char *message);

// Empties the update log when it is larger than 10000 bytes.
void UPDTLogTrim(void);

#ifdef __cplusplus
}
#endif

#endif

// Status files the management interface polls while the updater runs, and
// the dated update log kept across runs.
#ifndef UPDATER_STATUS_H
#define UPDATER_STATUS_H

#ifdef __cplusplus
extern "C" {
#endif

#define UPDT_PROGRESS_FILE "/tmp/update.progress"
#define UPDT_MESSAGE_FILE "/tmp/update.message"
#define UPDT_LOG_FILE "/var/log/tavoupdate.log"

// Writes the record "<phase>:<number>:      " at the start of the progress
// file (waiting for its lock). Failures are ignored by every caller.
int UPDTSetProgress(char phase, int number);

// Writes text at offset 0 of path (no truncation, no line end added) under
// an exclusive flock. With wait set, retries the lock 20 more times, 337 us
// apart. Returns 0, -1 when the file can be neither opened nor created (or
// is not a regular file: a symbolic link is never followed), -2 when the lock
// cannot be had, -3 when writing fails.
int UPDTWriteStatusFile(const char *path, const char *text, int wait);

// Appends "<local time>\t<message>" to the update log. A null message does
// nothing.
void UPDTLog(const char *message);

// Empties the update log when it is larger than 10000 bytes.
void UPDTLogTrim(void);

#ifdef __cplusplus
}
#endif

#endif

// Event logs: binary ring files of bounded size, one per log class, and a
// reader that walks a ring oldest first.
//
// Log configuration "/etc/tavolog.conf" holds key="value" lines: for each
// class a path key and a size key (the maximum size of its file in bytes).
// When it is missing, the first write makes it (mode 0644, written whole
// through "<path>.tmp") with fourteen lines "<key>\t=\t\"<value>\"":
// syslogfile, manlogfile, connlogfile, bkplogfile, copylogfile,
// netbkplogfile and surlogfile, each followed by its "<key>size_MAX" of
// 65536, the paths "/var/log/tavosys.log", "/var/log/tavoman1.log",
// "/var/log/tavoconn.log", "/var/log/tavobackup.log", "/var/log/tavocopy.log",
// "/var/log/tavonetbkp.log" and "/var/log/tavosur.log".
//
// Classes: 1 and 2 the system log (keys syslogfile, syslogfilesize_MAX,
// default maximum 131072), 3 connections (connlogfile), 5 backup
// (bkplogfile), 6 copy (copylogfile), 7 network backup (netbkplogfile), 8
// "sur" (surlogfile); the last five default to 65536 bytes. Class 4 is not a
// log.
//
// Ring file format (every integer big-endian, offsets from the file's start):
//
//   0   4  magic "TAVO"
//   4   4  not used (zero)
//   8   4  start: offset of the oldest record (signed)
//   12  4  end: offset where the next record goes (signed)
//   16  .. record area, up to the class's maximum size
//
// Record (its first field lets a reader step from record to record):
//
//   0   2  total length in bytes, this header included
//   2   2  type (the caller's value)
//   4   4  time of writing, seconds since 1970
//   8   2  length of the program name
//   10  2  length of the user name
//   12  4  event (the caller's value)
//   16  2  length of text 1      18  2  text 2
//   20  2  length of text 3      22  2  text 4
//   24  .. program name, user name, texts 1 to 4, without terminators
//
// The program name is the writer's short program name. The user name is the
// environment variable "USERNAME" when set, else the name of the account of
// the effective uid (TAVOUserGetByUid), else empty; "root" is recorded as
// "admin"; the name is cut to 255 bytes. A null text is recorded as empty,
// an empty text as one space " ".
//
// When start <= end the records run from start to end. When end < start the
// ring has wrapped: records run from start up to a two-byte zero length (the
// wrap mark), go on at offset 16 and stop at end. A writer that needs room
// discards the oldest records whole. A new file, or one whose first four bytes
// are not the magic, gets a fresh header (start = end = 16).
//
// Ring files are made with mode 0600 and set to it after each write; a path
// that is a symbolic link, not a regular file, or a file with more than one
// name is refused (ERR_ACCESS_DENIED). Writers and cuts hold an exclusive
// flock on the file for their whole read-modify-write (waiting up to about
// 11 seconds for it; a writer that cannot get it fails rather than writing
// unlocked); readers hold a shared one. A read error is always a failure,
// never taken for the end of the file. Every failure leaves a code in the
// error state (tavosdk/base.h); diagnostics go to the system log.
#ifndef TAVOSDK_LOG_H
#define TAVOSDK_LOG_H

#include <stdint.h>

#include "tavosdk/base.h"

TAVOSDK_API_BEGIN
#ifdef __cplusplus
extern "C" {
#endif

// Configuration file of the event logs.
#define TAVO_LOG_CONF "/etc/tavolog.conf"

// Largest record a ring holds: its length field is 16 bits wide.
#define TAVO_LOG_RECORD_MAX 65535

// Appends one record to the ring of logclass (1 to 3, 5 to 8; see above).
// Makes the configuration file when it is missing (the class then uses its
// default maximum and its file is cut to it). Otherwise the class's size key
// gives the maximum (a decimal number of 18 bytes or more in at most 10
// digits; any other value, or none, means the class default and no cut) and
// the file is cut to it when larger; the path key gives the file (an absolute
// path of at most 31 bytes, else the class's default path). type is stored in
// 16 bits. Texts may be null. Returns 0 when the record was written; -1 with
// ERR_BAD_PARAMETER (class 0, 4 or above 8; a record over
// TAVO_LOG_RECORD_MAX bytes, which is refused rather than cut; a record
// larger than the ring's record area), ERR_OPEN_FAILED (configuration or ring
// cannot be made or read), ERR_IO_FAILED (read error), ERR_ACCESS_DENIED
// (see above), ERR_LOCK_FAILED (the file lock could not be had),
// ERR_WRITE_FAILED, ERR_BAD_FORMAT (a record length in the ring that cannot
// be walked) or ERR_OUT_OF_MEMORY. A failed write never moves start or end
// past a record that is not whole.
TAVO_MUST_CHECK int TAVOLogSet(int logclass, int type, uint32_t event, const char *text1, const char *text2,
                               const char *text3, const char *text4);

// Cuts the file of logclass to newmax bytes when it is larger, keeping the
// newest records whole: the oldest are dropped until the rest fit in newmax
// bytes behind the header, and those are copied oldest first, packed from
// offset 16,
// into a new file (mode 0600) that is synced and renamed over the old one,
// so that a reader sees the old or the new file whole. The class's default
// path is used, never the configured one (1 "/var/log/tavosys.log", 2
// "/var/log/tavoman1.log", 3 "/var/log/tavoconn.log", 5
// "/var/log/tavobackup.log", 6 "/var/log/tavocopy.log", 7
// "/var/log/tavonetbkp.log", 8 "/var/log/tavosur.log"). Returns 0 when the
// file was cut, was not larger, does not exist, or the class has no file;
// -1 with ERR_BAD_PARAMETER (newmax below 18), ERR_OPEN_FAILED, ERR_IO_FAILED, ERR_ACCESS_DENIED,
// ERR_LOCK_FAILED, ERR_BAD_FORMAT (the ring cannot be walked),
// ERR_WRITE_FAILED or ERR_RENAME_FAILED (the old file is then unchanged).
TAVO_MUST_CHECK int TAVOLogChangeSize(int newmax, int logclass);

// Writes count bytes to fd with one write call and returns its result; -1
// (ERR_WRITE_FAILED) also logs "TAVOLogWriteByte(): write() error!, input
// count is [<count>]". A negative count or null bytes with a count is
// refused (-1, ERR_BAD_PARAMETER).
TAVO_MUST_CHECK int TAVOLogWriteByte(int fd, const void *bytes, int count);

// One record of a ring as the reader hands it over. The strings are
// NUL-terminated copies (a NUL inside a field is kept; the lengths tell)
// valid only during the visit.
typedef struct TAVOLOGRECORD {
  int32_t offset;   // where the record lies in the file
  uint16_t length;  // total length, header included
  uint16_t type;
  uint32_t time;  // seconds since 1970
  uint32_t event;
  const char *program;
  uint16_t programLen;
  const char *user;
  uint16_t userLen;
  const char *text[4];
  uint16_t textLen[4];
} TAVOLOGRECORD;

// Called for each record; a non-zero result stops the walk.
typedef int (*TAVOLogVisitFn)(const TAVOLOGRECORD *record, void *ctx);

// Walks the ring file at path oldest record first, calling visit for each,
// under a shared lock on the file. Returns the number of records visited (0
// for an empty ring), or -1 with ERR_BAD_PARAMETER (null path or visit),
// ERR_OPEN_FAILED (missing or unreadable file), ERR_ACCESS_DENIED,
// ERR_LOCK_FAILED, ERR_IO_FAILED (read error) or ERR_BAD_FORMAT (no magic,
// start or end outside the file, a record shorter than its header, one whose
// field lengths do not add up to its length, or one that runs past end or
// past the file); nothing is visited in these cases.
TAVO_MUST_CHECK int TAVOLogWalk(const char *path, TAVOLogVisitFn visit, void *ctx);

#ifdef __cplusplus
}
#endif
TAVOSDK_API_END

#endif

// The share database and smb.conf ("/usr/tavo/etc/smb.conf"): the unit's
// shared folders and its file-sharing settings.
//
// smb.conf is authoritative; the share database is a cache of it in one
// record file, "/tmp/.db.tavoshare" (tavosdk/bdb.h), rebuilt whenever
// smb.conf's modification time differs from the time stamped in it or
// another process has marked it replaced. It holds:
//
//   key                                     value
//   share name upper-cased (UTF-8), NUL     the share record in stored form
//   "#" + reserved section name, ASCII      the section's lines as a packed
//     upper-cased, NUL ("#GLOBAL")          string list: entry 0 the name as
//                                           written, then every line trimmed
//   the record store's bookkeeping records
//
// Reserved sections are "global", "homes", "home" and "printers" (any
// case); every other section is a share. Writers change records and then
// write smb.conf back whole from the database (TAVOShareDBDump): reserved
// sections first, then the shares, each in key order. Nothing here locks:
// callers that change smb.conf hold the Samba lock (TLIB_LOCK_SMB).
//
// smb.conf is a configuration language that the file server runs as root:
// no writer here puts a carriage return or a line feed into it, nor a value
// ending in a backslash (which would join the next line to it); such input
// is refused with ERR_BAD_PARAMETER before anything is changed.
//
// Failures return the value each function names and leave a code in the
// error state (tavosdk/base.h).
#ifndef TAVOSDK_SHARE_H
#define TAVOSDK_SHARE_H

#include <stddef.h>
#include <stdint.h>

#include "tavosdk/base.h"
#include "tavosdk/bdb.h"
#include "tavosdk/szlist.h"

TAVOSDK_API_BEGIN
#ifdef __cplusplus
extern "C" {
#endif

// Share types (TAVOSHARE.fType) and their smb.conf form:
//   TAVO_SHARE_READ_ONLY   "guest ok=yes", "writeable=no"
//   TAVO_SHARE_READ_WRITE  "guest ok=yes", "writeable=yes"
//   TAVO_SHARE_NO_ACCESS   "guest ok=no",  "writeable=no"
enum {
  TAVO_SHARE_READ_ONLY = 1,
  TAVO_SHARE_READ_WRITE = 2,
  TAVO_SHARE_NO_ACCESS = 4,
};

// Kinds of section (TAVOShareSectionTypeGet).
enum {
  TAVO_SECTION_SHARE = 0,
  TAVO_SECTION_RESERVED = 1,
};

// Limits: a share name of 1 to 32 UTF-8 characters; an upper-cased name
// key of at most 491 bytes (492 with its NUL); a section name of at most
// 494 bytes as written in its header.
#define TAVO_SHARE_NAME_MAX_CHARS 32
#define TAVO_SHARE_KEY_SIZE 492
#define TAVO_SHARE_SECTION_NAME_SIZE 495

// One share, held in a single heap block: this header followed by the six
// strings it points to, each with its NUL, packed from the end of the
// block downward; an absent or empty string points at the block's last
// byte, which is 0. Made by TAVOShareAlloc (or grown by
// TAVOShareDBUnPack / TAVOShareDBCursorGet), released with TAVOShareFree.
//
// Lists are user and "@group" names joined by ',' (no "nobody" entries).
//
// Stored form (the record-store value), every word 32-bit big-endian: a
// zero word, then a 40-byte header of ten words (name, comment, path,
// invalid users, write list, read list as offsets from the header's start;
// fType; browseable; the value's total length; the record's size = the
// value's length - 4), then the strings, packed from the end downward, the
// last byte 0 (the empty string).
typedef struct TAVOSHARE {
  char *szName;          // share name as written in its section header
  char *szComment;       // "comment", or empty
  char *szPath;          // "path" (absolute)
  char *szInvalidUsers;  // users and groups denied access, or empty
  char *szWriteList;     // users and groups with write access, or empty
  char *szReadList;      // users and groups with read access, or empty
  int32_t fType;         // TAVO_SHARE_READ_ONLY, _READ_WRITE or _NO_ACCESS
  int32_t browseable;    // 1 unless the section says "browseable" is "no"
  uint32_t cbAlloc;      // allocated size of the block
  uint32_t size;         // bytes of the block in use
} TAVOSHARE;

// An open share database: the record file of the cache.
typedef TAVOBDB TAVOSHAREDB;

// ---- Database lifecycle -----------------------------------------------------

// Opens "/tmp/.db.tavoshare" (TAVOShareDBOpenFile); when the store existed,
// brings it up to date (TAVOShareDBCheckAndRebuild) and returns that
// result. Returns 0 (current), 1 (just built, rebuilt or reopened: *pdb is
// a new handle) or -1.
TAVO_MUST_CHECK int TAVOShareDBOpen(TAVOSHAREDB **pdb);

// Opens the store at path; a missing store is created and built from
// smb.conf (TAVOShareDBBuild). Any handle already at *pdb is closed and
// replaced on success. Returns 0 (opened an existing store), 1 (created and
// built) or -1 (ERR_BAD_PARAMETER, the record store's codes,
// ERR_OPEN_FAILED when smb.conf cannot be opened, the build's codes; a
// store the call created is removed again).
TAVO_MUST_CHECK int TAVOShareDBOpenFile(TAVOSHAREDB **pdb, const char *path);

// Closes the record store and frees the handle; null is ignored.
void TAVOShareDBClose(TAVOSHAREDB *db);

// Reopens *pdb by name when another process marked it replaced; otherwise
// rebuilds the cache from smb.conf (beside it as "/tmp/.db.tavoshare.tmp",
// then renamed over it, the old store marked replaced) when smb.conf's
// modification time differs from the stamp. Returns 0 (current), 1 (*pdb
// replaced) or -1 (ERR_BAD_PARAMETER; smb.conf not examined:
// ERR_NO_SUCH_FILE, ERR_OUT_OF_MEMORY, ERR_ACCESS_DENIED, ERR_STAT_FAILED;
// ERR_OPEN_FAILED, ERR_ACCESS_DENIED or ERR_RENAME_FAILED for the rebuild).
TAVO_MUST_CHECK int TAVOShareDBCheckAndRebuild(TAVOSHAREDB **pdb);

// Fills db from smb.conf: each reserved section as its line list
// (TAVOListDBSet), each share section as a share record (ShareAllocFromConf,
// TAVOShareDBSet). A section that cannot be taken (a share without "path",
// a share section holding a line without "=", a hostile value) is logged
// and left out; the build goes on. A line ending in a backslash is joined
// with the next line, as the file server reads it. Then stamps db with
// smb.conf's modification time. Returns 0 or -1 (ERR_BAD_PARAMETER,
// ERR_OPEN_FAILED, ERR_IO_FAILED for a read that stopped before the end,
// the record store's codes).
TAVO_MUST_CHECK int TAVOShareDBBuild(TAVOSHAREDB *db);

// Writes smb.conf whole from *pdb: the reserved sections ("[%s]\n", then
// "\t%s\n" per line), then every share as
//   [name]
//   \tinvalid users=nobody,<list>,nobody
//   \tvalid users=nobody,<read list and write list, repeats removed>,nobody
//   \tcomment="<comment>"
//   \tpath=<path>
//   \tguest ok=yes|no
//   \tbrowseable=yes|no
//   \tread list=nobody,<list>,nobody
//   \twrite list=nobody,<list>,nobody
//   \twriteable=yes|no
// (an empty list gives "nobody,nobody"), through "/usr/tavo/etc/smb.conf.tmp"
// (made afresh with mode 0644 whatever the umask, never through a link
// planted at that name), synced and renamed over smb.conf; then stamps the
// store with smb.conf's new modification time. Returns 0 or -1
// (ERR_BAD_PARAMETER, ERR_OPEN_FAILED, ERR_WRITE_FAILED, ERR_NO_SPACE,
// ERR_RENAME_FAILED, the record store's codes); on failure smb.conf is as
// it was.
TAVO_MUST_CHECK int TAVOShareDBDump(TAVOSHAREDB **pdb);

// ---- Share records ----------------------------------------------------------

// The next share record of the store (bookkeeping and reserved-section
// records skipped), unpacked into *pshare (null, or a block from this
// library, grown as needed). A fresh handle starts at the first record.
// Returns 0, or -1 with ERR_NO_MORE_RECORDS at the end (the normal end) or
// another code on failure.
TAVO_MUST_CHECK int TAVOShareDBCursorGet(TAVOSHAREDB *db, TAVOSHARE **pshare);

// Stores share (validated and copied as by TAVOShareAlloc) under its
// upper-cased name. With old_name, the record under old_name is deleted
// first (a rename; its absence is not an error); without one, an existing
// share of the same name is refused with ERR_SHARE_EXISTS and the store is
// unchanged. Returns 0 or -1 (ERR_BAD_PARAMETER, ERR_SHARE_NAME_INVALID,
// ERR_SHARE_PATH_INVALID, ERR_BUFFER_TOO_SMALL for a key over 491 bytes,
// ERR_SHARE_EXISTS, the record store's codes).
TAVO_MUST_CHECK int TAVOShareDBSet(TAVOSHAREDB *db, const char *old_name, const TAVOSHARE *share);

// 1 when the upper-cased key (len bytes, without its NUL) exists, its
// stored share name copied into out (out_size bytes) when out is given;
// 0 when not (ERR_SHARE_NOT_FOUND), when the stored name is malformed
// (ERR_BAD_FORMAT, out emptied) or longer than out (ERR_BUFFER_TOO_SMALL);
// -1 for a bad argument or a failed read.
TAVO_MUST_CHECK int TAVOShareDBCheckExists(TAVOSHAREDB *db, const char *upper_key, int len, char *out,
                                           int out_size);

// Removes the share name (upper-cased to find it). Returns 0 or -1
// (ERR_BAD_PARAMETER, ERR_NOT_FOUND, the record store's codes).
TAVO_MUST_CHECK int TAVOShareDBDelete(TAVOSHAREDB *db, const char *name);

// The stored form of share in a new malloc'ed block (the caller frees it),
// its length in *len when len is given. Null with ERR_BAD_PARAMETER or
// ERR_OUT_OF_MEMORY.
TAVO_MUST_CHECK void *TAVOShareDBPack(const TAVOSHARE *share, size_t *len);

// Unpacks a stored value of len bytes into *pshare (null, or a block from
// this library, grown as needed). Returns 0 or -1 (ERR_BAD_PARAMETER,
// ERR_BAD_FORMAT for a value whose lengths or offsets do not describe a
// record of len bytes, ERR_OUT_OF_MEMORY).
TAVO_MUST_CHECK int TAVOShareDBUnPack(const void *value, size_t len, TAVOSHARE **pshare);

// A new validated share block from tmpl, whose string fields point at the
// caller's strings (null: empty) and whose fType and browseable are copied;
// cbAlloc and size of the result are the block's size. Null with
// ERR_BAD_PARAMETER (null tmpl, name or path, negative fType or
// browseable, a string holding a carriage return or line feed, or ending
// in a backslash, a list entry beginning or ending with a blank),
// ERR_SHARE_NAME_INVALID (1 to 32 UTF-8 characters; not beginning with a
// space or "-", not ending with a space; every ASCII byte a letter, digit,
// space, "-", "." or "_"), ERR_SHARE_PATH_INVALID (not beginning with "/")
// or ERR_OUT_OF_MEMORY.
TAVO_MUST_CHECK TAVOSHARE *TAVOShareAlloc(const TAVOSHARE *tmpl);

// Releases a share block; null is accepted.
void TAVOShareFree(TAVOSHARE *share);

// A new share block from a section: name, and the hash of its keys and
// values. "comment", "path"; "invalid users", "write list" and "read list"
// normalised through the user and group databases
// (TAVOUserGetValidUserList2; a list that cannot be normalised is left
// empty); the type from the first of invalid users, write list, read list
// that holds "@users" (4, 2, 1), else from "guest ok" and "writeable"
// (else 1); browseable 0 only for "browseable" exactly "no". Null with
// ERR_BAD_PARAMETER, ERR_OPEN_FAILED (databases) or TAVOShareAlloc's codes.
TAVO_MUST_CHECK TAVOSHARE *ShareAllocFromConf(const char *section, const TLIBSZHASH *hash);

// The type of the "guest ok" and "writeable" values: "yes"/"yes" 2,
// "yes"/"no" 1, "no"/"no" 4 (exact lower-case words); -1 with ERR_FAILED
// for any other pair, ERR_BAD_PARAMETER for a null value.
TAVO_MUST_CHECK int TAVOShareFTypeGetFromConf(const char *guest_ok, const char *writeable);

// The inverse: writes "guest ok" and "writeable" for type (bit 4 "no"/"no",
// else bit 2 "yes"/"yes", else bit 1 "yes"/"no") into the two buffers
// (each at least 4 bytes). Returns 0, or -1 with ERR_BAD_PARAMETER (type 0
// or less, a null buffer, a size below 4) or ERR_BAD_SHARE_TYPE (none of
// the three bits).
TAVO_MUST_CHECK int ShareFTypeSetToConf(int type, char *guest_ok, int guest_ok_size, char *writeable,
                                        int writeable_size);

// Rewrites the comma-separated list in place without empty items and
// repeats, its items in the order of a string hash's slots (not the input
// order). Returns 1 (rewritten), 0 (empty list, unchanged) or -1
// (ERR_BAD_PARAMETER for null, ERR_OUT_OF_MEMORY).
TAVO_MUST_CHECK int RemoveSameUsers(char *list);

// TAVO_SECTION_RESERVED for "global", "homes", "home" and "printers" in
// any case, TAVO_SECTION_SHARE for any other name; -1 for null
// (ERR_BAD_PARAMETER).
TAVO_MUST_CHECK int TAVOShareSectionTypeGet(const char *name);

// Copies the section name of a header line (the text after the first "["
// up to the last "]", or to the end without one) into buf (size bytes).
// Returns 0, or -1 with ERR_BAD_PARAMETER (null argument, size below 1, a
// line without "[") or ERR_BUFFER_TOO_SMALL.
TAVO_MUST_CHECK int TAVOShareParseSectionName(const char *line, char *buf, int size);

// Stores the line list of a reserved section under "#" + name upper-cased
// byte by byte (ASCII only) + NUL, the list in its packed form. Returns 0
// or -1 (ERR_BAD_PARAMETER for a null argument, an empty name, a name
// holding "]", or an entry holding a carriage return or line feed or
// ending in a backslash; the codes of TAVOListDBPack and TAVOBDbSet).
TAVO_MUST_CHECK int TAVOListDBSet(TAVOBDB *db, const char *name, const TLIBSZLIST *list);

// ---- Settings -----------------------------------------------------------------

// Reads the [global] section of smb.conf and copies into buf (size bytes,
// cleared first; at most size - 1 bytes of the value, then a NUL) the
// domain's realm when "security" is "ads", the workgroup ("workgroup")
// otherwise. *is_domain (when given) becomes 1 when "security" is "domain"
// or "ads", else 0. Returns 0, or -1: ERR_BAD_PARAMETER (null buf, size
// below 1), the codes of TLIBFileGetSection (a missing file:
// ERR_OPEN_FAILED), ERR_NOT_FOUND (no "security" key, or no "realm" /
// "workgroup" key where it is needed).
TAVO_MUST_CHECK int TAVOSmbWorkgroupGet(char *buf, int size, int *is_domain);

#ifdef __cplusplus
}
#endif
TAVOSDK_API_END

#endif

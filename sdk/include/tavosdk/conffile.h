// Configuration files: key="value" settings files, line files and ini
// sections.
//
// No state is kept between calls: each call opens the file, works through it
// line by line and closes it. A change never edits a file in place (except an
// append at its end): the whole file is written to "<path>.tmp", flushed,
// synced and renamed over the path, so the path holds either the old or the
// new content. The temporary file takes over the mode (and, when the process
// may set it, the owner) of the file it replaces; a file created from nothing
// gets 0666 less the umask. A stale "<path>.tmp" (of any kind, a symbolic
// link included) is removed, never written through. Paths are at most 1019
// bytes long (251 for TLIBFileReplaceSubStr); longer ones are refused with
// ERR_BAD_PARAMETER.
//
// Text that the library writes into a file (keys, values, lines, substring
// replacements) must not hold a line feed or a carriage return, so that no
// call can add lines the caller did not mean: such text is refused with
// ERR_BAD_PARAMETER.
//
// Reading stops only at the end of the file: a line that cannot be read
// whole (a read error, or a line too long for the memory left) fails the
// call with the code each operation names for a read failure, and a change
// then leaves the file as it was.
//
// Locking is the caller's business, except in TAVOINFOSetKeyValue. Every
// failure is reported by the result and an error code in the error state
// (tavosdk/base.h).
#ifndef TAVOSDK_CONFFILE_H
#define TAVOSDK_CONFFILE_H

#include "tavosdk/szlist.h"

#include "tavosdk/base.h"

TAVOSDK_API_BEGIN
#ifdef __cplusplus
extern "C" {
#endif

// ---------------------------------------------------------------------------
// Key/value files.
//
// A line whose first byte is "#" or ";" is a comment. Any other line holding
// "=" is an entry: its key is the first non-empty field before a "=" (a line
// "=k=v" has key "k"), its value the rest of the line after that "=", further
// "=" signs included. A line without "=" is a bare word whose key is its whole
// text and which has no value. Key and value are trimmed of space, tab, CR
// and LF and then lose one pair of enclosing double quotes. Nothing at all
// after the "=" means no value; "" (two quotes) is the empty value. Keys are
// compared byte for byte with the caller's key as passed.

// Reads the value of key from path into buf (size bytes). buf may be null
// with size 0 to ask for the size needed. Bit 0 of flags: the last line of
// the key that carries a value wins (else the first line of the key decides);
// other bits are ignored. Returns the bytes the value needs with its NUL
// (stored NUL-terminated in buf when buf is given and large enough); 0 when
// no line carries the key with a value (ERR_NOT_FOUND); -1 with
// ERR_BAD_PARAMETER (null path or key, null buf with a size, negative size or
// flags), ERR_OPEN_FAILED (file missing, unreadable or a directory),
// ERR_IO_FAILED (read error) or ERR_BUFFER_TOO_SMALL.
TAVO_MUST_CHECK int TLIBFileGetKeyValue(const char *path, const char *key, char *buf, int size, int flags);

// Sets key to value in path. The first line of the key is replaced, later
// lines of it are dropped, comments stay; without such a line the new line
// is appended (after a line feed when the last line lacks one). A missing
// file is created holding the one line. format is a printf-style format
// with exactly two "%s" conversions (key, then value; "%%" for a percent
// sign) and no other conversion, ending with its line feed and holding no
// other line break, e.g. "%s=\"%s\"\n"; key and value are only ever inserted
// as text. With a format the replaced line keeps its own key text as it
// stood before its "=" (blanks included); null means "%s=%s\n" with the
// caller's key. Key "defaultfs" leaves the trace "szKey=%s, szValue=%s" in
// the system log. The key must read back as itself: a key that is empty,
// holds "=", begins with "#" or ";", has space, tab, CR or LF at either end
// or is enclosed in a pair of double quotes is refused. Returns 1, or -1
// with ERR_BAD_PARAMETER (null argument, such a key, line break in key or
// value, bad format, path too long, path a directory, file cannot be
// created), ERR_OPEN_FAILED (existing file unreadable,
// temporary file cannot be made), ERR_WRITE_FAILED (read, write or sync
// failed) or ERR_RENAME_FAILED; the file at path is then unchanged.
TAVO_MUST_CHECK int TLIBFileSetKeyValue(const char *path, const char *key, const char *value,
                                        const char *format);

// Removes every line of key from path (the file is rewritten even when none
// is found). Returns the number of lines removed; 0 with ERR_NOT_FOUND when
// there was none; -1 with ERR_BAD_PARAMETER (null argument, path too long),
// ERR_OPEN_FAILED (temporary file), ERR_WRITE_FAILED or ERR_RENAME_FAILED,
// and -1 without a new code when path cannot be opened for reading.
TAVO_MUST_CHECK int TLIBFileRemoveKey(const char *path, const char *key);

// 1 when line (one line of a key/value file, not modified) carries key, else
// 0. A null key records ERR_BAD_PARAMETER.
TAVO_MUST_CHECK int TLIBFileLineKeyMatch(const char *line, const char *key);

// Sets key to value in "/etc/tavoinfo.conf" in the quoted form
// "%s=\"%s\"\n" while holding the settings lock (TLIB_LOCK_SETTINGS, exclusive,
// up to 5 seconds). A null argument, or a key that TLIBFileSetKeyValue
// refuses, is refused (ERR_BAD_PARAMETER) before the lock is taken. Returns
// 0, or -1 when the lock could not be had, the set failed (see
// TLIBFileSetKeyValue) or the release failed.
TAVO_MUST_CHECK int TAVOINFOSetKeyValue(const char *key, const char *value);

// ---------------------------------------------------------------------------
// Line files. A line is its raw text up to and including its line feed;
// patterns are compared with it as it is (no trimming). Comment lines
// ("#" or ";" in the first byte) never match. Line numbers count from 1.

// Match flags; a negative flags value is refused by every operation.
enum {
  LINE_MATCH_LAST = 0x001,    // the last matching line counts, not the first
  LINE_MATCH_PREFIX = 0x002,  // the line begins with the pattern
  LINE_MATCH_SUFFIX = 0x004,  // the line's text before its line feed ends with it
  LINE_ADD_AFTER = 0x200,     // add after the matching line (no pattern: append)
  LINE_MATCH_NOCASE = 0x400,  // compare the Unicode upper-case forms
};

// 1 when line matches pattern under flags, else 0. LINE_MATCH_PREFIX wins
// over LINE_MATCH_SUFFIX; with neither the pattern may stand anywhere. A null
// argument, negative flags or a failed upper-casing give 0 (an allocation
// failure records ERR_OUT_OF_MEMORY).
TAVO_MUST_CHECK int TLIBFileLineMatch(const char *line, const char *pattern, int flags);

// Copies the first (LINE_MATCH_LAST: the last) line matching pattern,
// without its line feed, NUL-terminated into buf (all size bytes are cleared
// first). Returns the text's length + 1; 0 with ERR_NOT_FOUND when no line
// matches; -1 with ERR_BAD_PARAMETER (null argument, size below 1, negative
// flags), ERR_OPEN_FAILED, ERR_IO_FAILED or ERR_BUFFER_TOO_SMALL.
TAVO_MUST_CHECK int TLIBFileGetLine(const char *path, const char *pattern, char *buf, int size, int flags);

// Inserts line (given without line feed; one is added) into path: before
// the first (LINE_MATCH_LAST: last) line matching pattern, or after it with
// LINE_ADD_AFTER. With a null pattern the line becomes the first line, or
// with LINE_ADD_AFTER is appended at the end of the file in place (after a
// line feed when the last line lacks one). A missing file is created holding
// just the line. Returns 1; 0 with ERR_NOT_FOUND (file unchanged) when no
// line matches; -1 with ERR_BAD_PARAMETER (null path or line, line break in
// line, negative flags, path too long or a directory, file cannot be
// created), ERR_OPEN_FAILED, ERR_IO_FAILED, ERR_WRITE_FAILED or
// ERR_RENAME_FAILED (file unchanged).
TAVO_MUST_CHECK int TLIBFileAddLine(const char *path, const char *pattern, const char *line, int flags);

// Replaces the first (LINE_MATCH_LAST: last) line matching pattern by line
// and a line feed, or deletes it when line is null; other matching lines
// stay. A missing file is created holding the line (or empty). A pattern
// holding "defaultfs" leaves the trace "szKey=%s, szLine=%s" in the system
// log. Returns 1; 0 with ERR_NOT_FOUND (file unchanged) when no line
// matches; -1 with ERR_BAD_PARAMETER (null path or pattern, line break in
// line, negative flags, path too long or a directory, file cannot be
// created), ERR_OPEN_FAILED, ERR_IO_FAILED, ERR_WRITE_FAILED or
// ERR_RENAME_FAILED (file unchanged).
TAVO_MUST_CHECK int TLIBFileSetLine(const char *path, const char *pattern, const char *line, int flags);

// Replaces every occurrence of old_text in path by new_text, scanning each
// line left to right; the inserted text is never searched again. The file
// is rewritten also when nothing was replaced. Returns the number of
// replacements (0 included), or -1 with ERR_BAD_PARAMETER (null argument,
// empty old_text, line break in either text, path longer than 251 bytes),
// ERR_OPEN_FAILED, ERR_IO_FAILED, ERR_WRITE_FAILED or ERR_RENAME_FAILED
// (file unchanged, temporary file removed).
TAVO_MUST_CHECK int TLIBFileReplaceSubStr(const char *path, const char *old_text, const char *new_text);

// Adds the key/value pairs of the first section "[section]" of the ini-style
// file path to *phash (which may move). The section ends at the next line
// beginning with "["; lines are split at their first "=", key and value
// trimmed and unquoted; lines without "=" or with an empty key are skipped.
// A missing section adds nothing. Returns the number of keys *phash holds
// afterwards, or -1 with ERR_BAD_PARAMETER (null argument), ERR_OUT_OF_MEMORY,
// ERR_OPEN_FAILED, ERR_IO_FAILED or the code of a failed store.
TAVO_MUST_CHECK int TLIBFileGetSection(const char *path, const char *section, TLIBSZHASH **phash);

// 1 when the first length bytes of the NUL-terminated line are the header
// "[name]" followed by nothing but white space, 0 when not, -1 with
// ERR_BAD_PARAMETER for a null line or name.
TAVO_MUST_CHECK int TLIBFileMatchSection(const char *line, int length, const char *name);

// 1 when the first length bytes of line are a section header of any name:
// first byte "[", last byte that is not white space "]", else 0.
TAVO_MUST_CHECK int TLIBFileIsSectionLine(const char *line, int length);

#ifdef __cplusplus
}
#endif
TAVOSDK_API_END

#endif

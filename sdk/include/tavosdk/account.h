// The user database: the unit's local accounts, kept in four text files
// (/etc/passwd, /etc/shadow, /etc/mail and the file-sharing password file
// "/usr/tavo/etc/private/smbpasswd") and read through a cache of five record
// files (tavosdk/bdb.h) under the prefix "/tmp/.db.user"; accounts of a
// joined Windows domain are loaded into the cache from the domain tools and
// never written to the text files.
//
// Every write changes the cache first; a dump then rewrites the four text
// files from the cache in one pass, each replaced whole (a temporary file
// beside it, synced, renamed over it). The cache is current while the
// stamps it holds match the text files' modification times and no rebuild
// has marked it replaced.
//
// Names: a name with a backslash (DOMAIN\account) is a domain user (kind 2),
// any other a local user (kind 1). Cache keys are names upper-cased with
// TLIBUnicodeUTF8StrUpper, with their NUL. Record operations take the
// upper-cased name.
//
// Nothing here locks except TAVOUserEnum and TAVOUserGetByUid (the
// password-file lock, TLIB_LOCK_PASSWD, shared); writers hold that lock
// exclusive around open, set and dump. Failures return the value each
// function names and leave a code in the error state (tavosdk/base.h).
#ifndef TAVOSDK_ACCOUNT_H
#define TAVOSDK_ACCOUNT_H

#include <stdint.h>

#include "tavosdk/base.h"
#include "tavosdk/bdb.h"
#include "tavosdk/szlist.h"

TAVOSDK_API_BEGIN
#ifdef __cplusplus
extern "C" {
#endif

// Kinds of user (TAVOUSER.type) and the kind-mask bits of TAVOUserEnum.
enum {
  TAVO_USER_LOCAL = 1,
  TAVO_USER_DOMAIN = 2,
  TAVO_USER_ENUM_LOCAL = 1,
  TAVO_USER_ENUM_DOMAIN = 2,
  TAVO_USER_ENUM_DOMAIN_IN_USE = 4,  // domain users that shares refer to
};

// An open user database: the five record files of one cache.
//   pPWDName   prefix ".name"    upper name -> the /etc/passwd line (domain
//                                users: "NAME:x:-1:-1:::")
//   pPWDUID    prefix ".uid"     uid "%06d" -> upper name (duplicate keys)
//   pPWDSMB    prefix ".smb"     upper name -> the smbpasswd line
//   pPWDMail   prefix ".mail"    upper name -> the /etc/mail line
//   pPWDShadow prefix ".shadow"  upper name -> the /etc/shadow line
// Keys and values carry their NUL. Only local users have records in the
// last four. ".shadow" and ".smb" hold password hashes: created readable by
// root only.
typedef struct TAVOUSERDB {
  TAVOBDB *pPWDName;
  TAVOBDB *pPWDUID;
  TAVOBDB *pPWDSMB;
  TAVOBDB *pPWDMail;
  TAVOBDB *pPWDShadow;
} TAVOUSERDB;

// One user, handed to callers as a single heap block: this header followed
// by the six strings it points to (name, password, description, home,
// shell, e-mail), each with its NUL; a missing string points at the block's
// final NUL. The caller frees the block with free (or TLIBMemFree) and may
// pass it back to be reused; cbAlloc is its allocated size.
typedef struct TAVOUSER {
  char *szName;      // as it was set (case kept)
  char *szPasswd;    // read: the stored crypt string (empty for domain
                     // users); write: that same string, or a new plain password
  int32_t uid;       // write: -1 chooses a free uid; -1 for domain users
  int32_t gid;       // write: -1 means 100
  char *szGecos;     // description, plain text (colons are encoded only
                     // in the stored line)
  char *szHomeDir;   // write: empty means "/nonexist"
  char *szShell;     // write: empty means "/bin/csh"
  int32_t expire;    // expiry, days since the epoch; 0 or less: none; -1 for
                     // domain users
  char *szEmail;     // e-mail address or empty
  uint32_t type;     // TAVO_USER_LOCAL or TAVO_USER_DOMAIN, from the name
  uint32_t cbAlloc;  // allocated size of the block
} TAVOUSER;

// An open group database (tavosdk/group.h, not yet in this build).
typedef struct TAVOGROUPDB TAVOGROUPDB;

// ---- Database lifecycle -----------------------------------------------------

// Opens the cache "/tmp/.db.user" (TAVOUserDBOpenFile) and, when it existed,
// brings it up to date (TAVOUserDBCheckAndRebuild; a failed check is not
// reported and leaves the handle as opened). Null when the open fails.
TAVO_MUST_CHECK TAVOUSERDB *TAVOUserDBOpen(void);

// Opens the five record files prefix + suffix, creating missing ones and
// then building the whole cache into the new handle from the text files.
// The handle previously at *pdb, if any, is closed and replaced. Returns 0
// (opened), 1 (opened and built now) or -1 (ERR_BAD_PARAMETER,
// ERR_OUT_OF_MEMORY, the record store's codes, the build's codes).
TAVO_MUST_CHECK int TAVOUserDBOpenFile(TAVOUSERDB **pdb, const char *prefix);

// Closes the five files and frees the handle; null is ignored.
void TAVOUserDBClose(TAVOUSERDB *db);

// Reopens *pdb when a rebuild by another process has marked it replaced,
// and rebuilds the cache (then reopens) when a text file's modification
// time no longer matches its stamp. Returns 0 (current), 1 (rebuilt or
// reopened: *pdb is a new handle) or -1.
TAVO_MUST_CHECK int TAVOUserDBCheckAndRebuild(TAVOUSERDB **pdb);

// Builds a new cache in "/tmp/.db.user.tmp" + suffix from the text files,
// renames it over "/tmp/.db.user" and marks the old files replaced.
// Returns 0 or -1.
TAVO_MUST_CHECK int TAVOUserDBRebuild(void);

// Fills db from the text files: /etc/passwd, the domain's accounts, then
// /etc/shadow, /etc/mail and the smbpasswd file; then stamps the cache.
// Returns 0 or -1 (ERR_OPEN_FAILED, ERR_BAD_FORMAT for a passwd line whose
// uid is not a number, ERR_FAILED for a failed domain lookup, ...).
TAVO_MUST_CHECK int TAVOUserDBBuild(TAVOUSERDB *db);

// Loads the accounts of the joined domain ("/usr/tavo/bin/wbinfo -u") into
// the ".name" store when smb.conf says the unit is a domain member and the
// domain tool's membership test passes; otherwise loads nothing. Returns 0
// or -1.
TAVO_MUST_CHECK int UserDBDomainBuild(TAVOBDB *name_store);

// Stamps each store with its text file's modification time. Returns 0 or -1.
TAVO_MUST_CHECK int UserDbConfSyncTimeSet(TAVOUSERDB *db);

// Rewrites the four text files and "/etc/curUID.conf" from db (local users
// in ascending uid order), then restamps the cache. Returns 0 or -1; a dump
// that fails before its renames leaves the text files as they were.
TAVO_MUST_CHECK int TAVOUserDBDump(TAVOUSERDB *db);

// Renames ("/usr/tavo/etc/private/smbpasswd", "/etc/shadow", "/etc/passwd",
// "/etc/mail") + ".tmp" over the files, skipping missing ones / removes
// them. Return 0 or -1 (ERR_RENAME_FAILED / ERR_REMOVE_FAILED).
TAVO_MUST_CHECK int USERIRenameTmpFiles(void);
TAVO_MUST_CHECK int USERIRemoveTmpFiles(void);

// ---- User records -------------------------------------------------------------

// Builds a user block in *puser (null, or a block from this library, grown
// as needed) from the ten field values; strings may be null (empty). Type
// comes from the name. Returns 0, or -1: ERR_BAD_PARAMETER (null or empty
// name, a string that points inside the block being rebuilt),
// ERR_OUT_OF_MEMORY.
TAVO_MUST_CHECK int TAVOUserAlloc(TAVOUSER **puser, const char *name, const char *passwd, int32_t uid,
                                  int32_t gid, const char *gecos, const char *home, const char *shell,
                                  int32_t expire, const char *email);

// Reads the user upper_name into *puser. Returns 0, or -1
// (ERR_USER_NOT_FOUND, ERR_BAD_FORMAT, ERR_USER_RECORD_INVALID, ...).
TAVO_MUST_CHECK int TAVOUserDBGet(TAVOUSERDB *db, const char *upper_name, TAVOUSER **puser);

// Stores user as a new user (upper_old_name null) or in place of the user
// upper_old_name (a rename when the names differ). Returns 0 or -1
// (ERR_USER_RECORD_INVALID, ERR_BAD_PARAMETER for a field that would add a
// line or a field to a text file, ERR_USER_EXISTS, ERR_USER_NOT_FOUND,
// ERR_USER_PROTECTED, ERR_BAD_FORMAT, the record store's codes). A failed
// step leaves the stores written before it changed.
TAVO_MUST_CHECK int TAVOUserDBSet(TAVOUSERDB *db, const char *upper_old_name, int old_len, TAVOUSER *user);

// Removes the local user upper_name from the five stores. Returns 0 or -1
// (ERR_USER_NOT_FOUND, ERR_USER_PROTECTED for uids up to 1024, or 1025 when
// the guest account is supported; a domain name gives -1 without a code).
TAVO_MUST_CHECK int TAVOUserDBDelete(TAVOUSERDB *db, const char *upper_name);

// 1 when upper_name (len bytes) exists, its stored name copied into out
// (out_size bytes) when out is given; 0 when not (ERR_USER_NOT_FOUND,
// ERR_BAD_FORMAT, or a name longer than out).
TAVO_MUST_CHECK int TAVOUserDBCheckExists(TAVOUSERDB *db, const char *upper_name, int len, char *out,
                                          int out_size);

// Formats user's /etc/passwd line ("name:x:uid:gid:description:home:shell",
// description as given) into *pbuf (grown with TAVOCheckAndRealloc, *pcap
// its size). Returns the line's length with its NUL, or -1.
TAVO_MUST_CHECK int TAVOUserDBPack(const TAVOUSER *user, char **pbuf, int *pcap);

// Splits a passwd line (7 fields: name, uid, gid, description as stored,
// home, shell) / a shadow line (9 fields: name, password, expiry) into
// *puser. Returns 0 or -1 (ERR_BAD_FORMAT, ERR_USER_RECORD_INVALID for an
// empty name).
TAVO_MUST_CHECK int TAVOUserDBUnpack(const char *line, TAVOUSER **puser);
TAVO_MUST_CHECK int TAVOUserDBShadowUnpack(const char *line, TAVOUSER **puser);

// Appends to *plist the names of the users of the kinds in mask (bits
// TAVO_USER_ENUM_*), system accounts left out. Opens the database under
// the password-file lock (shared). Returns the number appended, or -1.
TAVO_MUST_CHECK int TAVOUserEnum(TLIBSZLIST **plist, int mask);

// A free uid from 1024 to 3072, or -1 (ERR_NO_FREE_UID).
TAVO_MUST_CHECK int TAVOUserGetFreeUid(TAVOUSERDB *db);

// Reads the (first) user with uid into *puser, opening the database under
// the password-file lock (shared). Returns 0 or -1 (ERR_USER_NOT_FOUND, ...).
TAVO_MUST_CHECK int TAVOUserGetByUid(int32_t uid, TAVOUSER **puser);

// Keeps the names of a list that exist (users; "@group" entries as groups),
// in the case stored and the order given, without "nobody", empty entries
// and repeats, joined by ',' into *pbuf (grown, *pcap its size).
// TAVOUserGetValidUserList takes a null-terminated array and opens the
// database itself; TAVOUserGetValidUserList2 takes a comma-separated text,
// a group handle (null: an "@group" entry fails with ERR_BAD_FORMAT) and an
// open user database. Return 0 or -1.
TAVO_MUST_CHECK int TAVOUserGetValidUserList(const char *const *names, char **pbuf, int *pcap);
TAVO_MUST_CHECK int TAVOUserGetValidUserList2(const char *names, char **pbuf, int *pcap,
                                              TAVOGROUPDB *group_db, TAVOUSERDB *user_db);

// 1 when name may be a local user name, else 0.
TAVO_MUST_CHECK int TAVOUserNameIsValid(const char *name);

// 1 when the unit supports the guest account ("guestsupport" in
// "/etc.defaults/tavoinfo.conf" is not "no"), else 0. Read once per process.
TAVO_MUST_CHECK int TAVOGuestSupportGet(void);

// ---- User operations ----------------------------------------------------------
//
// The public operations services call. Each takes its account locks
// (tavosdk/filelock.h, 5-second wait) and releases the same set on every
// return path; a failed release sets ERR_UNLOCK_FAILED and makes the result
// -1. Readers hold the password-file lock shared; TAVOUserSetPasswd holds it
// exclusive; TAVOUserSet/TAVOUserSetList hold the password, group and Samba
// locks exclusive for the whole call, the rename propagation into groups
// and smb.conf included. A rename map (TLIBSZHASH) maps an upper-cased old
// name to its new name.

// Reads the user name (any letter case; local or domain) into *puser (null,
// or a block from an earlier call, reused or grown). Returns 0, or -1:
// ERR_BAD_PARAMETER (null argument), ERR_LOCK_FAILED, ERR_OPEN_FAILED,
// ERR_USER_NOT_FOUND and the codes of TAVOUserDBGet.
TAVO_MUST_CHECK int TAVOUserGet(const char *name, TAVOUSER **puser);

// Copies the LM and NT hashes (32 hex characters each, NUL-terminated) of
// the local user name from the Samba password cache into lm and nt, whose
// sizes must both be exactly 33. Returns 0, or -1: ERR_BAD_PARAMETER (null
// argument, another size), ERR_USER_NOT_FOUND, ERR_BAD_FORMAT (a record
// that is not 7 fields), ERR_LOCK_FAILED, ERR_OPEN_FAILED.
TAVO_MUST_CHECK int TAVOUserGetSmbPasswd(const char *name, char *lm, int lm_size, char *nt, int nt_size);

// Replaces the passwords of count users: users[i]->szName gets the stored
// crypt string passwords[i] (stored as given, never hashed again) and the
// Samba hashes lm[i] and nt[i] (hex). Entries with a null record, name or
// text are passed over; users without a shadow record are passed over; the
// last-change time of the Samba record is kept. A password text that would
// add a field or a line to a text file is refused (the entry is passed
// over, ERR_BAD_PARAMETER). Dumps the text files when a user changed.
// Returns 0 (count 0: nothing opened), or -1: ERR_BAD_PARAMETER (null
// array, negative count), no user changed, a store or dump failure
// (ERR_LOCK_FAILED, ERR_OPEN_FAILED and the record store's codes).
TAVO_MUST_CHECK int TAVOUserSetPasswd(TAVOUSER *const *users, const char *const *passwords,
                                      const char *const *lm, const char *const *nt, int count);

// Creates (old_name null) or updates the user old_name with user (a rename
// when the names differ, a change of letter case included):
// TAVOUserSetList with one entry. Returns 0, or -1 (ERR_BAD_PARAMETER for a
// null user, and the codes of TAVOUserSetList).
TAVO_MUST_CHECK int TAVOUserSet(const char *old_name, TAVOUSER *user);

// Creates or updates count users (old_names[i] null: create users[i], uid -1
// choosing the lowest free uid from 1024, gid -1 meaning 100; else update
// the user old_names[i], uid -1 keeping its uid). An entry that fails is
// logged and passed over. Signals the scheduler (SIGUSR1 to the one positive
// process number in "/var/run/scheduler.pid") when "support_download" is
// "yes" in "/etc.defaults/tavoinfo.conf", whether or not an entry succeeded.
// When one did: dumps the text files, carries the renames into the share
// lists of smb.conf and the group member lists (their failures are logged
// only), then for each entry that succeeded runs the special-account
// follow-up: "admin" sets the "admin:" line of "/usr/tavo/etc/.htpasswd"
// (an MD5-crypt string; a plain password is crypted first), "guest" switches
// the AFP guest module in "/usr/tavo/etc/afpd.conf" (a password: no guest
// login; none: guest login), and the network-backup names "root", "admin" and
// "rsync" keep the mail-submission group, the rsync auth users and secrets
// in step. Each rename is journalled ("/etc/user_rename.pending", 0600)
// before it reaches the user cache and forgotten once both lists carry it;
// a set killed or failing in between leaves it to the next set, which
// first carries it into /etc/group and smb.conf as the files hold them.
// The journal also marks a set under way: one left behind makes the next
// set rebuild the user cache from the text files (a stopped set may have
// stored part of a user there; a dump that failed loses its changes).
// Returns 0, or -1: ERR_BAD_PARAMETER (null array, negative
// count), no entry succeeded (ERR_USER_EXISTS, ERR_USER_NOT_FOUND, ...),
// ERR_LOCK_FAILED, ERR_OPEN_FAILED, a failed dump.
TAVO_MUST_CHECK int TAVOUserSetList(const char *const *old_names, TAVOUSER *const *users, int count);

// Replaces, in the invalid-users, write and read lists of every share, each
// user entry found (upper-cased) in map by its new name ("@group" entries
// are never replaced) and dumps smb.conf when a share changed. Does not
// lock (callers hold the Samba lock). Returns 0, or -1: ERR_BAD_PARAMETER,
// ERR_OUT_OF_MEMORY, ERR_OPEN_FAILED, the share database's codes.
TAVO_MUST_CHECK int TAVOUserModifySmbConf(const TLIBSZHASH *map);

// Replaces each group member found (upper-cased) in map by its new name in
// every group and dumps /etc/group when a group changed. Does not lock
// (callers hold the group lock). Returns 0, or -1: ERR_BAD_PARAMETER,
// ERR_OUT_OF_MEMORY, ERR_OPEN_FAILED, the group database's codes.
TAVO_MUST_CHECK int TAVOUserModifyGroup(const TLIBSZHASH *map);

// Rewrites the comma-separated list with each user entry found (upper-cased)
// in map replaced by its new name; "@group" entries are never replaced.
// On entry *pout is null or a heap buffer of *pcap bytes (list itself, the
// answer of an earlier call, counts as null). Returns 1 (changed: *pout is
// that buffer grown with TAVOCheckAndRealloc, *pcap its size, holding the
// non-empty entries joined by ','), 0 (unchanged:
// *pout = list itself, *pcap its length + 1; the caller frees *pout only when
// it differs from list), or -1 (ERR_BAD_PARAMETER for a null argument,
// ERR_OUT_OF_MEMORY, ERR_BAD_FORMAT, an upper-casing failure).
TAVO_MUST_CHECK int TAVOUserModifyListConfig(const char *list, char **pout, int *pcap, const TLIBSZHASH *map);

// Appends to *plist the domain users (names with a backslash) that share
// write lists refer to, directly or through a group ("@...\domain users"
// meaning every domain user), each once. Returns the number appended, or
// -1: ERR_BAD_PARAMETER (null), ERR_OPEN_FAILED, ERR_OUT_OF_MEMORY, the
// share and group databases' codes.
TAVO_MUST_CHECK int TAVOUserPushDUserUsed(TLIBSZLIST **plist);

// The number of users of the kinds in mask (TAVO_USER_ENUM_LOCAL,
// TAVO_USER_ENUM_DOMAIN; system accounts left out), or -1
// (ERR_BAD_PARAMETER for a mask with neither bit, the codes of TAVOUserEnum).
TAVO_MUST_CHECK int TAVOUserTotalNum(int mask);

// "maxaccounts" of "/etc.defaults/tavoinfo.conf" (decimal) minus the number
// of local and domain users (0 when that would be negative); 0 when the key
// is missing or empty; -1 on failure (ERR_BAD_FORMAT for a value that is
// not a decimal number, the codes of the file read and of TAVOUserTotalNum).
TAVO_MUST_CHECK int TAVOUserGetAvailableNum(void);

#ifdef __cplusplus
}
#endif
TAVOSDK_API_END

#endif

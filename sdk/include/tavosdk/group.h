// The group database: the unit's groups, kept in two text files
// (/etc/group and /etc/group_desc, one description line per group) and read
// through a cache of three record files (tavosdk/bdb.h) under the prefix
// "/tmp/.db.group"; groups of a joined Windows domain are loaded into the
// cache from the domain tools and never written to the text files.
//
// Every write changes the cache first; a dump then rewrites both text files
// from the cache in one pass, each replaced whole (a temporary file beside
// it, synced, renamed over it). The cache is current while the stamps it
// holds match the text files' modification times and no rebuild has marked
// it replaced.
//
// Names: a name with a backslash is a domain group (kind 2), any other a
// local group (kind 1). Cache keys are names upper-cased with
// TLIBUnicodeUTF8StrUpper, with their NUL. Groups with a gid below 65536
// are system groups: they cannot be deleted and ordinary listings hide them
// (except "users"). Member lists are always cleaned through the valid-user
// list (TAVOUserGetValidUserList*): only existing users and "@group"
// entries stay, in the case stored, without "nobody" and repeats.
//
// Names, descriptions and members that would add a line, a field or a list
// entry to a text file (CR, LF, ':' and, in names and members, ',') are
// refused with ERR_BAD_PARAMETER and nothing is written.
//
// The public operations (TAVOGroupGet, TAVOGroupSet, TAVOSmmspGroupSet,
// TAVOGroupListMember) lock and open the database themselves; the database
// layer does not lock: writers hold the password, group and file-sharing
// locks (TLIB_LOCK_PASSWD | TLIB_LOCK_GROUP | TLIB_LOCK_SMB) exclusive
// around open, set and dump. Failures return the value each function names
// and leave a code in the error state (tavosdk/base.h).
#ifndef TAVOSDK_GROUP_H
#define TAVOSDK_GROUP_H

#include <grp.h>
#include <stdint.h>
#include <stdio.h>

#include "tavosdk/account.h"
#include "tavosdk/base.h"
#include "tavosdk/bdb.h"
#include "tavosdk/szlist.h"

TAVOSDK_API_BEGIN
#ifdef __cplusplus
extern "C" {
#endif

// Kinds of group (TAVOGROUP.type) and the kind-mask bits of
// TAVOGroupDBGetByCursor.
enum {
  TAVO_GROUP_NONE = 0,
  TAVO_GROUP_LOCAL = 1,
  TAVO_GROUP_DOMAIN = 2,
  TAVO_GROUP_MASK_LOCAL = 1,
  TAVO_GROUP_MASK_DOMAIN = 2,
};

// The lowest gid of an ordinary group; the free gids run from it to
// TAVO_GROUP_GID_MAX.
#define TAVO_GROUP_GID_MIN 65536
#define TAVO_GROUP_GID_MAX 196607

// Operations of TAVOSmmspGroupSet.
enum {
  TAVO_SMMSP_ADD = 1,
  TAVO_SMMSP_MODIFY = 2,
  TAVO_SMMSP_DELETE = 3,
};

// An open group database: the three record files of one cache.
//   pGRPName  prefix ".name"  upper name -> the group line
//                             "name:x:gid:members" (domain groups:
//                             "NAME:x:-1:")
//   pGRPGID   prefix ".id"    gid "%06d" -> upper name (duplicate keys)
//   pGRPDesc  prefix ".desc"  upper name -> the /etc/group_desc line
//                             "name:description"
// Keys and values carry their NUL. Only local groups have records in ".id"
// and ".desc".
struct TAVOGROUPDB {
  TAVOBDB *pGRPName;
  TAVOBDB *pGRPGID;
  TAVOBDB *pGRPDesc;
};

// One group, handed to callers as a single heap block: this header, the
// member pointer array with its terminating null, then the name and the
// member strings, each with its NUL. The caller frees the block with free
// (or TLIBMemFree) and may pass it back to be reused; cbAlloc is its
// allocated size.
typedef struct TAVOGROUP {
  char *szName;        // as it was set (case kept)
  int32_t gid;         // write: -1 chooses a free gid; -1 for domain groups
  char **ppszMembers;  // member names, null-terminated
  uint32_t type;       // TAVO_GROUP_LOCAL, TAVO_GROUP_DOMAIN, or
                       // TAVO_GROUP_NONE when there is no name
  uint32_t cbAlloc;    // allocated size of the block
} TAVOGROUP;

// ---- Public operations ------------------------------------------------------

// Reads the group name (any letter case) into *pgroup (null, or a block
// from this library, grown as needed), under the password and group locks
// shared. Returns 0, or -1: ERR_BAD_PARAMETER, ERR_LOCK_FAILED,
// ERR_OPEN_FAILED, ERR_GROUP_NOT_FOUND, ERR_BAD_FORMAT, ERR_UNLOCK_FAILED.
TAVO_MUST_CHECK int TAVOGroupGet(const char *name, TAVOGROUP **pgroup);

// Creates group (old_name null) or replaces the group old_name by it (a
// rename when the names differ; the new name is then also carried into the
// "@group" entries of the share user lists in smb.conf). gid -1 chooses a
// free gid. Members are cleaned through the valid-user list. Holds the
// password, group and file-sharing locks exclusive throughout, and rewrites
// /etc/group and /etc/group_desc. Returns 0, or -1: ERR_BAD_PARAMETER (null
// group, empty name, no free gid, a text that would split a line or field),
// ERR_GROUP_NAME_EMPTY (invalid name, e.g. longer than 15 characters),
// ERR_GROUP_EXISTS, ERR_GROUP_NOT_FOUND, ERR_GROUP_PROTECTED (renaming a
// system group, setting "users"), ERR_LOCK_FAILED, ERR_OPEN_FAILED,
// ERR_NO_SPACE, the dump's codes, ERR_UNLOCK_FAILED.
TAVO_MUST_CHECK int TAVOGroupSet(const char *old_name, TAVOGROUP *group);

// Keeps the mail-submission group "smmsp" (gid 25) in step with a user
// change: TAVO_SMMSP_ADD appends new_name (old_name unused),
// TAVO_SMMSP_MODIFY replaces every member equal to old_name (any letter
// case) by new_name, TAVO_SMMSP_DELETE removes them (new_name unused). A
// missing group is created with the member "smmsp". Returns 0, or -1:
// ERR_BAD_PARAMETER (an operation without the names it needs), the codes of
// TAVOGroupListMember and TAVOGroupSet.
TAVO_MUST_CHECK int TAVOSmmspGroupSet(const char *old_name, const char *new_name, int operation);

// Appends to *plist the members of group name: for "users" (any letter
// case) every local user, otherwise the group's members that exist as
// users or groups. Returns 0, or -1 (ERR_GROUP_NOT_FOUND, the codes of
// TAVOGroupGet, TAVOUserEnum and the list).
TAVO_MUST_CHECK int TAVOGroupListMember(const char *name, TLIBSZLIST **plist);

// ---- Database lifecycle -----------------------------------------------------

// Opens the cache "/tmp/.db.group" (TAVOGroupDBOpenFile) and, when it
// existed, brings it up to date (TAVOGroupDBCheckAndRebuild; a failed check
// is not reported and leaves the handle as opened). Null when the open
// fails.
TAVO_MUST_CHECK TAVOGROUPDB *TAVOGroupDBOpen(void);

// Opens the three record files prefix + suffix, creating missing ones and
// then building the whole cache into the new handle from the text files.
// The handle previously at *pdb, if any, is closed and replaced. Returns 0
// (opened), 1 (opened and built now) or -1 (ERR_BAD_PARAMETER,
// ERR_OUT_OF_MEMORY, the record store's codes, the build's codes).
TAVO_MUST_CHECK int TAVOGroupDBOpenFile(TAVOGROUPDB **pdb, const char *prefix);

// Closes the three files and frees the handle; null is ignored.
void TAVOGroupDBClose(TAVOGROUPDB *db);

// Reopens *pdb when a rebuild by another process has marked it replaced,
// and rebuilds the cache (then reopens) when /etc/group's or
// /etc/group_desc's modification time no longer matches its stamp. Returns
// 0 (current), 1 (rebuilt or reopened: *pdb is a new handle) or -1.
TAVO_MUST_CHECK int TAVOGroupDBCheckAndRebuild(TAVOGROUPDB **pdb);

// Builds a new cache in "/tmp/.db.group.tmp" + suffix from the text files,
// renames it over "/tmp/.db.group" and marks the old files replaced.
// Returns 0 or -1.
TAVO_MUST_CHECK int TAVOGroupDBRebuild(void);

// Fills db from /etc/group (member lists cleaned through the user
// database), the domain's groups and /etc/group_desc; then stamps the
// cache. Returns 0 or -1 (ERR_OPEN_FAILED, ERR_BAD_FORMAT for a line whose
// gid is not a number, ERR_FAILED for a failed domain lookup, ...).
TAVO_MUST_CHECK int TAVOGroupDBBuild(TAVOGROUPDB *db);

// Loads the groups of the joined domain ("/usr/tavo/bin/wbinfo -g") into
// the ".name" store when smb.conf says the unit is a domain member and the
// domain tool's membership test passes; otherwise loads nothing. Returns 0
// or -1 (ERR_OPEN_FAILED, ERR_FAILED when the domain cannot be asked).
TAVO_MUST_CHECK int TAVOGroupDBDomainBuild(TAVOBDB *name_store);

// Stamps ".id" and ".name" with /etc/group's modification time and ".desc"
// with /etc/group_desc's, taken from the open streams when given (else the
// files are opened for reading). Returns 0 or -1.
TAVO_MUST_CHECK int GroupDbConfSyncTimeSet(TAVOGROUPDB *db, FILE *group_file, FILE *desc_file);

// Rewrites /etc/group (first line "#$_@GID__INDEX@_$<next free gid>$", then
// the local groups in ascending gid order) and /etc/group_desc from db,
// then restamps the cache. Returns 0 or -1 (ERR_OPEN_FAILED,
// ERR_NO_FREE_GID, ERR_NOT_FOUND for an inconsistent cache, ERR_NO_SPACE,
// ERR_WRITE_FAILED, ERR_RENAME_FAILED, ...); a dump that fails before its
// renames leaves both text files as they were.
TAVO_MUST_CHECK int TAVOGroupDBDump(TAVOGROUPDB *db);

// Renames "/etc/group_tmp" and "/etc/group_desc.tmp" over /etc/group and
// /etc/group_desc, skipping missing ones / removes them. Return 0 or -1
// (ERR_RENAME_FAILED / ERR_REMOVE_FAILED).
TAVO_MUST_CHECK int GROUPIRenameTempFiles(void);
TAVO_MUST_CHECK int GROUPIRemoveTempFiles(void);

// ---- Group records ------------------------------------------------------------

// Stores group as a new group (upper_old_name null) or in place of the
// group upper_old_name (old_len bytes; a rename when the names differ; its
// description follows it). A system group keeps its ".id" record when set
// under its own name; "users" cannot be set. Returns 0 or -1
// (ERR_BAD_PARAMETER, ERR_GROUP_NAME_EMPTY, ERR_GROUP_NOT_FOUND,
// ERR_GROUP_PROTECTED, a domain name, the record store's codes).
TAVO_MUST_CHECK int TAVOGroupDBSet(TAVOGROUPDB *db, const char *upper_old_name, int old_len,
                                   TAVOGROUP *group);

// Removes the local group upper_name (len bytes) from the three stores.
// Returns 0 or -1 (ERR_GROUP_NOT_FOUND, ERR_GROUP_PROTECTED for gids below
// 65536, ERR_BAD_FORMAT).
TAVO_MUST_CHECK int TAVOGroupDBDelete(TAVOGROUPDB *db, const char *upper_name, int len);

// 1 when upper_name (len bytes) exists, its stored name copied into out
// (out_size bytes) when out is given; 0 when not (ERR_GROUP_NOT_FOUND,
// ERR_BAD_FORMAT, or a name longer than out).
TAVO_MUST_CHECK int TAVOGroupDBCheckExists(TAVOGROUPDB *db, const char *upper_name, int len, char *out,
                                           int out_size);

// Reads the next group of the kinds in mask (TAVO_GROUP_MASK_*) from
// ".name" into *pgroup; unless include_system, local system groups (gid
// 0 to 65535) other than "users" are skipped. The first call starts at the
// first record; later calls on the same handle go on. Returns 0, or -1:
// ERR_NO_MORE_RECORDS at the end, ERR_GROUP_NOT_FOUND for another cursor
// failure, the unpacking's codes.
TAVO_MUST_CHECK int TAVOGroupDBGetByCursor(TAVOGROUPDB *db, TAVOGROUP **pgroup, int mask, int include_system);

// Splits a group line (exactly four ':'-separated fields) into *pgroup.
// Returns 0 or -1 (ERR_BAD_FORMAT, ERR_GROUP_NAME_EMPTY for an empty name).
TAVO_MUST_CHECK int TAVOGroupDBUnpack(const char *line, TAVOGROUP **pgroup);

// Formats the stored line of grp into *pbuf (grown with
// TAVOCheckAndRealloc, *pcap its size): password "x", members cleaned
// through the valid-user list; gids above 65535 get "nobody" at both ends of
// the member list ("name:x:gid:nobody,a,b,nobody" or "name:x:gid:nobody,nobody"),
// others "name:x:gid:a,b" or "name:x:gid:". Returns the line's length with
// its NUL, or -1 (ERR_GROUP_NAME_EMPTY, ERR_BAD_PARAMETER for a text that
// would split the line, the valid-user list's codes).
TAVO_MUST_CHECK int TAVOGroupDBPackFromUnix(const struct group *grp, char **pbuf, int *pcap);

// Copies name, gid and members of group into *grp (password "x"); the
// pointers are group's own. Returns 0 or -1 (ERR_BAD_PARAMETER).
TAVO_MUST_CHECK int TAVOGroupToUnixGroup(const TAVOGROUP *group, struct group *grp);

// Builds a group block in *pgroup (null, or a block from this library,
// grown as needed) from name, gid and the null-terminated member array
// (null: none); "nobody" and empty members are dropped. Returns 0, or -1:
// ERR_BAD_PARAMETER (a string that points inside the block being rebuilt),
// ERR_OUT_OF_MEMORY.
TAVO_MUST_CHECK int TAVOGroupAlloc2(TAVOGROUP **pgroup, const char *name, int32_t gid,
                                    const char *const *members);

// A new group block from a group line (as TAVOGroupDBUnpack), or null.
TAVO_MUST_CHECK TAVOGROUP *TAVOGroupAlloc(const char *line);

// 1 when name may be a group name (non-empty, at most 15 characters, not
// starting with ' ' or '-', not ending with ' ', only letters, digits,
// ' ', '-', '.', '_' and bytes from 0x80), else 0.
TAVO_MUST_CHECK int TAVOGroupNameIsValid(const char *name);

// A free gid from 65536 to 196607 (after the highest gid in use, wrapping),
// or -1 (ERR_NO_FREE_GID).
TAVO_MUST_CHECK int TAVOGroupGetFreeGid(TAVOGROUPDB *db);

#ifdef __cplusplus
}
#endif
TAVOSDK_API_END

#endif

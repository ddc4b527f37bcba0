// What the group database's operations share: the cache's files and the
// text files, the store table and the description of the cache for the
// shared cache lifecycle, the checks of texts written to the text
// files and owners of a group block and of an open group database.
#ifndef TAVO_INTERNAL_GROUP_DB_H
#define TAVO_INTERNAL_GROUP_DB_H

#include <cerrno>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "tavo/owners.h"
#include "tavo/stat_error.h"
#include "tavo/user_db.h"
#include "tavosdk/group.h"

namespace tavo {

// The cache and the temporary cache a rebuild fills.
inline constexpr const char *kGroupDbPrefix = "/tmp/.db.group";
inline constexpr const char *kGroupDbTmpPrefix = "/tmp/.db.group.tmp";

// The text files and the temporary files a dump writes beside them.
inline constexpr const char *kGroupPath = "/etc/group";
inline constexpr const char *kGroupDescPath = "/etc/group_desc";
inline constexpr const char *kGroupTmpPath = "/etc/group.tmp";
inline constexpr const char *kGroupDescTmpPath = "/etc/group_desc.tmp";
// The key of the first line of /etc/group: "#$_@GID__INDEX@_$<gid>$".
inline constexpr const char *kGidIndexKey = "_@GID__INDEX@_";

// The three stores in the order their files are opened and renamed (".id":
// several groups may share a gid).
using GroupStore = CacheStore<TAVOGROUPDB>;
inline constexpr GroupStore kGroupStores[] = {
    {".name", &TAVOGROUPDB::pGRPName, false},
    {".id", &TAVOGROUPDB::pGRPGID, true},
    {".desc", &TAVOGROUPDB::pGRPDesc, false},
};

// The stores whose marks are read, and those stamped with a text file's
// modification time, in the order a check compares them.
inline constexpr TAVOBDB *TAVOGROUPDB::*const kGroupMarked[] = {
    &TAVOGROUPDB::pGRPName,
    &TAVOGROUPDB::pGRPDesc,
    &TAVOGROUPDB::pGRPGID,
};
inline constexpr CacheStamp<TAVOGROUPDB> kGroupStamps[] = {
    {kGroupPath, &TAVOGROUPDB::pGRPName},
    {kGroupDescPath, &TAVOGROUPDB::pGRPDesc},
};

// The group cache for the shared cache lifecycle.
inline constexpr CacheKind<TAVOGROUPDB> kGroupCache{
    "Group",
    kGroupDbPrefix,
    kGroupDbTmpPrefix,
    kGroupStores,
    kGroupMarked,
    kGroupStamps,
    &TAVOGroupDBOpenFile,
    &TAVOGroupDBClose,
    &TAVOGroupDBBuild,
    &TAVOGroupDBCheckAndRebuild,
    &TAVOGroupDBRebuild,
    &kGroupDumpMark,
};

// Room for an upper-cased group name: in records and lookups, in a build
// from /etc/group, and for a domain group.
inline constexpr int kGroupNameSize = 128;
inline constexpr int kGroupBuildNameSize = 129;
inline constexpr int kGroupDomainNameSize = 256;

// The group every local user belongs to: listed with the ordinary groups
// and never set.
inline constexpr std::string_view kUsersGroup = "users";

// Whether text may stand as one field of a line of /etc/group or
// /etc/group_desc: no line break, and none of the extra separators given
// (":" for a field, ":," for a name or member inside a member list).
[[nodiscard]] inline bool FieldIsSafe(std::string_view text, std::string_view separators) {
  for (char c : text) {
    if (c == '\n' || c == '\r' || separators.find(c) != std::string_view::npos) return false;
  }
  return true;
}

// A group block from the library (TAVOGroupAlloc2), released with free.
using GroupPtr = MallocPtr<TAVOGROUP>;

// An open group database, closed with TAVOGroupDBClose.
struct GroupDbCloser {
  void operator()(TAVOGROUPDB *db) const { TAVOGroupDBClose(db); }
};
using GroupDbPtr = std::unique_ptr<TAVOGROUPDB, GroupDbCloser>;

}  // namespace tavo

extern "C" {

// Carries a group rename into smb.conf: every "@old_name" entry of the
// shares' user lists (invalid users, write list, read list) becomes
// "@new_name", whole entries only ("@old_namers" stays), and smb.conf is
// written again when a share changed. Equal names change nothing. The
// caller holds the file-sharing lock. Returns 0 or -1 (ERR_BAD_PARAMETER,
// ERR_OPEN_FAILED, the share database's codes).
[[nodiscard]] int GroupRenameInSmbConf(const char *old_name, const char *new_name);

}  // extern "C"

#endif

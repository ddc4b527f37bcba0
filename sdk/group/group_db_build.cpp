// Filling the group cache from the text files: /etc/group into the name
// and gid stores (member lists cleaned through the user database), the
// domain's groups, /etc/group_desc into the description store, and finally
// the stamps that make the cache current.
#define TAVO_MODULE "group_db_build"
#include "tavo/error.h"

#include <cerrno>
#include <cstdlib>
#include <new>
#include <string>
#include <string_view>

#include "tavo/bdb_records.h"
#include "tavo/group_db.h"
#include "tavo/line_reader.h"
#include "tavo/syslog.h"
#include "tavo/user_record.h"

namespace {

// Adds one /etc/group line to two stores. Returns 0 for a line SplitIdLine rejects, which skips
// it, and -1 on failure. valid and valid_cap form a buffer owned by the caller and reused for
// every line.
[[nodiscard]] int GroupLine(TAVOGROUPDB *db, TAVOUSERDB *users, std::string_view line, char **valid,
                            int *valid_cap) {
  tavo::IdLineFields f;
  if (!tavo::SplitIdLine(line, &f)) return 0;
  std::string upper;
  // The uppercased name is the key in both the name store and, as a value, in the gid store.
  if (!TAVO_UPPER_NAME(std::string(f.name).c_str(), upper, tavo::kGroupBuildNameSize)) return -1;
  int32_t gid = 0;
  if (!tavo::ParseIdField(std::string(f.id), &gid)) {
    TAVO_ERR(ERR_BAD_FORMAT);
    return -1;
  }
  const std::string members(f.rest);
  // The raw member list is cleaned against the user database, and the result is left in *valid.
  if (TAVOUserGetValidUserList2(members.c_str(), valid, valid_cap, nullptr, users) < 0) {
    tavo::SysLog(LOG_ERR, "%s:%d TAVOUserGetValidUserList2() failed! tavoerr=0x%04X", TAVO_MODULE, __LINE__,
                 static_cast<unsigned>(TLIBErrGet()));
    return -1;
  }
  // The stored line is the head fields, a ':' and the cleaned member list.
  const std::string value = std::string(f.head) + ":" + *valid;
  // The gid store maps the gid to the uppercased name, so a lookup by gid then finds the line in
  // the name store.
  if (tavo::SetRecord(db->pGRPName, upper, value) < 0 ||
      tavo::SetRecord(db->pGRPGID, tavo::UidKey(gid), upper) < 0) {
    tavo::SysLog(LOG_ERR, "%s:%d TAVOBDbSet() failed! tavoerr=0x%04X", TAVO_MODULE, __LINE__,
                 static_cast<unsigned>(TLIBErrGet()));
    return -1;
  }
  return 0;
}

// /etc/group into ".name" (upper name -> line) and ".id" (gid -> upper
// name).
[[nodiscard]] int GroupFileBuild(TAVOGROUPDB *db) {
  tavo::FilePtr fp = tavo::OpenForReading(tavo::kGroupPath);
  if (!fp) {
    TAVO_ERR(ERR_OPEN_FAILED);
    return -1;
  }
  // The user database is opened once for the whole file, and UserDbPtr closes it on every return.
  const tavo::UserDbPtr users(TAVOUserDBOpen());
  if (users == nullptr) {
    TAVO_ERR(ERR_OPEN_FAILED);
    return -1;
  }
  char *valid = nullptr;
  int valid_cap = 0;
  tavo::LineReader reader(fp.get());
  std::string_view line;
  int result = 0;
  // The loop stops at the first line that fails, so later lines are not read.
  while (result == 0 && reader.Next(&line)) {
    // Blank lines and '#' lines are skipped, and this includes the "#$" next-gid line that a dump
    // writes first.
    if (line.empty() || line[0] == '#') continue;
    result = GroupLine(db, users.get(), tavo::ChompLine(line), &valid, &valid_cap);
  }
  // The shared member buffer is freed on both the success path and the failure path.
  std::free(valid);
  if (result < 0) return -1;
  // A read error ends the loop just as end of file does, so it is told apart here.
  if (reader.failed()) {
    tavo::SysLog(LOG_ERR, "%s:%d feof failed. errno=%d/%m", TAVO_MODULE, __LINE__, errno);
    TAVO_ERR(ERR_IO_FAILED);
    return -1;
  }
  return 0;
}

// /etc/group_desc into ".desc" (upper name -> the whole line).
[[nodiscard]] int DescFileBuild(TAVOGROUPDB *db) {
  return tavo::BuildNamedLines({tavo::kGroupDescPath, ':', "group", false}, db->pGRPDesc,
                               [](const std::string &name, std::string *upper) {
                                 return TAVO_UPPER_NAME(name.c_str(), *upper, tavo::kGroupNameSize);
                               });
}

// The stores are cleared first so that no record of a group removed from the text files survives.
// Domain groups go into the name store after the local ones. The stamps are set only after every
// store is filled, so a failure before that point leaves the stores unstamped.
int Build(TAVOGROUPDB *db) {
  for (const tavo::GroupStore &store : tavo::kGroupStores) {
    if (tavo::ClearStore(db->*store.member) < 0) return -1;
  }
  if (GroupFileBuild(db) < 0) return -1;
  // Domain groups get a name record only, with no gid record.
  if (TAVOGroupDBDomainBuild(db->pGRPName) < 0) {
    tavo::SysLog(LOG_ERR, "%s:%d TAVOGroupDBDomainBuild() failed! tavoerr=0x%04X", TAVO_MODULE, __LINE__,
                 static_cast<unsigned>(TLIBErrGet()));
    return -1;
  }
  if (DescFileBuild(db) < 0) return -1;
  // With null streams, both text files are opened here again to read their times.
  if (GroupDbConfSyncTimeSet(db, nullptr, nullptr) < 0) {
    tavo::SysLog(LOG_ERR, "%s:%d GroupDbConfSyncTimeSet() failed! tavoerr=0x%04X", TAVO_MODULE, __LINE__,
                 static_cast<unsigned>(TLIBErrGet()));
    return -1;
  }
  return 0;
}

}  // namespace

// All three stores must be open. A bad_alloc thrown by the string work is turned into
// ERR_OUT_OF_MEMORY.
extern "C" int TAVOGroupDBBuild(TAVOGROUPDB *db) {
  if (db == nullptr || db->pGRPName == nullptr || db->pGRPGID == nullptr || db->pGRPDesc == nullptr) {
    TAVO_ERR(ERR_BAD_PARAMETER);
    return -1;
  }
  try {
    return Build(db);
  } catch (const std::bad_alloc &) {
    TAVO_ERR(ERR_OUT_OF_MEMORY);
    return -1;
  }
}

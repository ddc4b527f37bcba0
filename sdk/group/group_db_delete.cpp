// Removing a local group from an open group database.
#define TAVO_MODULE "group_db_delete"
#include "tavo/error.h"

#include <cstring>
#include <new>
#include <string>

#include "tavo/group_db.h"
#include "tavo/syslog.h"

namespace {

// Reads the stored line only to learn the gid, refuses a system group, then removes the group's
// three records.
int Delete(TAVOGROUPDB *db, const std::string &upper) {
  std::string line;
  if (tavo::GetRecord(db->pGRPName, upper, line) < 0) {
    // A missing name becomes the group-specific not-found code; other errors pass through
    // unchanged.
    if (TLIBErrGet() == ERR_NOT_FOUND) TAVO_ERR(ERR_GROUP_NOT_FOUND);
    return -1;
  }
  tavo::GroupPtr group(nullptr, &std::free);
  TAVOGROUP *block = nullptr;
  const int unpacked = TAVOGroupDBUnpack(line.c_str(), &block);
  // group takes the block even when unpacking fails, so a partly built block is still freed.
  group.reset(block);
  if (unpacked < 0) {
    tavo::SysLog(LOG_ERR, "%s:%d TAVOGroupDBUnpack failed. tavoerr=0x%04X", TAVO_MODULE, __LINE__,
                 static_cast<unsigned>(TLIBErrGet()));
    return -1;
  }
  // The unsigned cast turns a gid of -1 into 4294967295, so such a group is never protected.
  if (static_cast<uint32_t>(group->gid) < TAVO_GROUP_GID_MIN) {
    TAVO_ERR(ERR_GROUP_PROTECTED);
    return -1;
  }
  // Absent records are no failure: what is there goes.
  auto remove = [](TAVOBDB *store, const std::string &key) {
    return tavo::DeleteRecord(store, key) == 0 || TLIBErrGet() == ERR_NOT_FOUND;
  };
  // The records go in the order gid, then name, then description. A failure stops the chain and
  // leaves the records after it in place.
  if (!remove(db->pGRPGID, tavo::UidKey(group->gid)) || !remove(db->pGRPName, upper) ||
      !remove(db->pGRPDesc, upper))
    return -1;
  return 0;
}

}  // namespace

extern "C" int TAVOGroupDBDelete(TAVOGROUPDB *db, const char *upper_name, int len) {
  if (db == nullptr || db->pGRPName == nullptr || db->pGRPGID == nullptr || db->pGRPDesc == nullptr ||
      upper_name == nullptr || len <= 0) {
    TAVO_ERR(ERR_BAD_PARAMETER);
    return -1;
  }
  // strnlen reads at most len bytes, and stops early at a NUL.
  const std::string upper(upper_name, strnlen(upper_name, static_cast<std::size_t>(len)));
  // Domain groups live in the domain, not here.
  if (tavo::IsDomainName(upper)) {
    TAVO_ERR(ERR_BAD_PARAMETER);
    return -1;
  }
  try {
    return Delete(db, upper);
  } catch (const std::bad_alloc &) {
    TAVO_ERR(ERR_OUT_OF_MEMORY);
    return -1;
  }
}

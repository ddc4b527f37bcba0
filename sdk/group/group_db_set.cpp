// Storing a new or changed group into an open group database, and the rules
// for group names.
#define TAVO_MODULE "group_db_set"
#include "tavo/error.h"

#include <cstring>
#include <new>
#include <string>
#include <string_view>

#include "tavo/group_db.h"
#include "tavo/syslog.h"
#include "tavosdk/unicode.h"

namespace {

constexpr int kMaxNameChars = 15;

int Set(TAVOGROUPDB *db, const char *upper_old_name, int old_len, TAVOGROUP *group) {
  std::string upper;
  if (!TAVO_UPPER_NAME(group->szName, upper, tavo::kGroupNameSize)) {
    tavo::SysLog(LOG_ERR, "%s:%d TLIBUnicodeUTF8StrUpper failed, str=%s.", TAVO_MODULE, __LINE__,
                 group->szName);
    return -1;
  }

  // The line is made before any store changes, so that a refused member or
  // a failed lookup leaves the stores as they were.
  struct group unix_group = {};
  if (TAVOGroupToUnixGroup(group, &unix_group) < 0) {
    tavo::SysLog(LOG_ERR, "%s:%d TAVOGroupToUnixGroup failed. tavoerr=0x%04X", TAVO_MODULE, __LINE__,
                 static_cast<unsigned>(TLIBErrGet()));
    return -1;
  }
  char *packed_raw = nullptr;
  int packed_cap = 0;
  const int packed_len = TAVOGroupDBPackFromUnix(&unix_group, &packed_raw, &packed_cap);
  const tavo::MallocPtr<char> packed = tavo::OwnMalloc(packed_raw);
  if (packed_len < 0) {
    tavo::SysLog(LOG_ERR, "%s:%d TAVOGroupDBPackFromUnix failed. tavoerr=0x%04X", TAVO_MODULE, __LINE__,
                 static_cast<unsigned>(TLIBErrGet()));
    return -1;
  }

  // An update first removes the old group, its description following it
  // to the new name. A system group cannot be removed: it may only be set
  // under its own name (never "users"), and then its ".id" record stays.
  bool keep_gid = false;
  if (upper_old_name != nullptr) {
    const std::string upper_old(upper_old_name, strnlen(upper_old_name, static_cast<std::size_t>(old_len)));
    std::string desc;
    bool has_desc = tavo::GetRecord(db->pGRPDesc, upper_old, desc) == 0;
    if (!has_desc && TLIBErrGet() != ERR_NOT_FOUND) return -1;
    if (TAVOGroupDBDelete(db, upper_old.c_str(), static_cast<int>(upper_old.size())) < 0) {
      if (TLIBErrGet() != ERR_GROUP_PROTECTED || upper != upper_old ||
          TLIBUnicodeUTF8StrCaseCmp(group->szName, std::string(tavo::kUsersGroup).c_str()) == 0) {
        return -1;
      }
      keep_gid = true;
    }
    if (has_desc) {
      const std::size_t colon = desc.find(':');
      const std::string moved =
          std::string(group->szName) + (colon == std::string::npos ? std::string(":") : desc.substr(colon));
      if (tavo::SetRecord(db->pGRPDesc, upper, moved) < 0) return -1;
    }
  }

  if (tavo::SetRecord(db->pGRPName, upper, packed.get()) < 0) {
    tavo::SysLog(LOG_ERR, "%s:%d TAVOBDbSet pGRPName failed, str=%s. tavoerr=0x%04X", TAVO_MODULE, __LINE__,
                 upper.c_str(), static_cast<unsigned>(TLIBErrGet()));
    return -1;
  }
  if (!keep_gid && tavo::SetRecord(db->pGRPGID, tavo::UidKey(group->gid), upper) < 0) {
    tavo::SysLog(LOG_ERR, "%s:%d TAVOBDbSet pGRPGID failed. tavoerr=0x%04X", TAVO_MODULE, __LINE__,
                 static_cast<unsigned>(TLIBErrGet()));
    return -1;
  }
  return 0;
}

}  // namespace

extern "C" int TAVOGroupDBSet(TAVOGROUPDB *db, const char *upper_old_name, int old_len, TAVOGROUP *group) {
  if (db == nullptr || db->pGRPName == nullptr || db->pGRPGID == nullptr || db->pGRPDesc == nullptr ||
      group == nullptr || group->szName == nullptr || (upper_old_name != nullptr && old_len <= 0)) {
    TAVO_ERR(ERR_BAD_PARAMETER);
    return -1;
  }
  // A name with a line break, ':' or ',' would split a line or a field.
  if (!tavo::FieldIsSafe(group->szName, ":,")) {
    TAVO_ERR(ERR_BAD_PARAMETER);
    return -1;
  }
  if (TAVOGroupNameIsValid(group->szName) != 1) {
    TAVO_ERR(ERR_GROUP_NAME_EMPTY);
    return -1;
  }
  if (tavo::IsDomainName(group->szName)) {
    tavo::SysLog(LOG_ERR, "%s:%d Cannot set not-local group. group name=[%s]", TAVO_MODULE, __LINE__,
                 group->szName);
    TAVO_ERR(ERR_BAD_PARAMETER);
    return -1;
  }
  try {
    return Set(db, upper_old_name, old_len, group);
  } catch (const std::bad_alloc &) {
    TAVO_ERR(ERR_OUT_OF_MEMORY);
    return -1;
  }
}

extern "C" int TAVOGroupNameIsValid(const char *name) {
  return tavo::AccountNameIsValid(name, kMaxNameChars) ? 1 : 0;
}

// Walking the groups of an open group database one call at a time, by
// kind, with or without the system groups.
#define TAVO_MODULE "group_db_get_by_cursor"
#include "tavo/error.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "tavo/bdb_records.h"
#include "tavo/group_db.h"
#include "tavo/syslog.h"
#include "tavosdk/unicode.h"

namespace {

// Whether group is one the caller asked for.
bool Wanted(const TAVOGROUP *group, int mask, int include_system) {
  // Domain groups match the domain mask. Every other type, TAVO_GROUP_NONE included, matches the
  // local mask.
  const int kind = group->type == TAVO_GROUP_DOMAIN ? TAVO_GROUP_MASK_DOMAIN : TAVO_GROUP_MASK_LOCAL;
  if ((mask & kind) == 0) return false;
  // System groups are filtered out only for the local kind, and only when include_system is 0.
  if (kind != TAVO_GROUP_MASK_LOCAL || include_system != 0) return true;
  // A local group with gid -1 or a gid at or above the minimum is kept. Below the minimum, only
  // the users group is kept, matched by name without regard to case.
  if (group->gid == -1 || group->gid >= TAVO_GROUP_GID_MIN) return true;
  return TLIBUnicodeUTF8StrCaseCmp(group->szName, std::string(tavo::kUsersGroup).c_str()) == 0;
}

// Each call continues from the name store's cursor. Groups that are skipped are unpacked into the
// same *pgroup block, which ends up holding the group returned.
int GetByCursor(TAVOGROUPDB *db, TAVOGROUP **pgroup, int mask, int include_system) {
  tavo::CursorRecord record;
  for (;;) {
    if (record.Read(db->pGRPName, 1) < 0) {
      // The end of the records keeps its ERR_NO_MORE_RECORDS code; any other read failure becomes
      // group-not-found.
      if (TLIBErrGet() != ERR_NO_MORE_RECORDS) TAVO_ERR(ERR_GROUP_NOT_FOUND);
      return -1;
    }
    const std::string line = record.Value();
    if (TAVOGroupDBUnpack(line.c_str(), pgroup) < 0) {
      tavo::SysLog(LOG_ERR, "%s:%d TAVOGroupDBUnpack failed. tavoerr=0x%04X", TAVO_MODULE, __LINE__,
                   static_cast<unsigned>(TLIBErrGet()));
      return -1;
    }
    if (Wanted(*pgroup, mask, include_system)) return 0;
  }
}

}  // namespace

extern "C" int TAVOGroupDBGetByCursor(TAVOGROUPDB *db, TAVOGROUP **pgroup, int mask, int include_system) {
  if (db == nullptr || db->pGRPName == nullptr || pgroup == nullptr) {
    TAVO_ERR(ERR_BAD_PARAMETER);
    return -1;
  }
  try {
    return GetByCursor(db, pgroup, mask, include_system);
  } catch (const std::bad_alloc &) {
    TAVO_ERR(ERR_OUT_OF_MEMORY);
    return -1;
  }
}

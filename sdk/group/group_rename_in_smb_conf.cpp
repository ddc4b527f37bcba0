// Carrying a group rename into the share user lists of smb.conf.
#define TAVO_MODULE "group_rename_in_smb_conf"
#include "tavo/error.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <set>
#include <string>

#include "tavo/group_db.h"
#include "tavo/syslog.h"
#include "tavosdk/share.h"

namespace {

// The list with its first whole entry "@old" replaced by "@new" in *out:
// 1 when replaced, 0 when the entry does not occur (*out is the list).
int ReplaceGrpInString(const std::string &list, std::string *out, const std::string &old_name,
                       const std::string &new_name) {
  *out = list;
  if (list.empty()) return 0;
  const std::string text = list + ",";
  const std::string pattern = "@" + old_name + ",";
  // An entry starts the list or follows a ','.
  std::size_t at = 0;
  for (;;) {
    at = text.find(pattern, at);
    if (at == std::string::npos) return 0;
    if (at == 0 || text[at - 1] == ',') break;
    ++at;
  }
  std::string replaced = text.substr(0, at) + "@" + new_name + "," + text.substr(at + pattern.size());
  replaced.pop_back();
  *out = replaced;
  return 1;
}

// Renames the group in every share's lists; *changed tells whether any
// share was stored again. *pshare is the caller's block, reused.
int RenameInShares(TAVOSHAREDB *db, TAVOSHARE **pshare, const std::string &old_name,
                   const std::string &new_name, bool *changed) {
  std::set<std::string> seen;
  // A failing cursor step ends the walk like its end.
  while (TAVOShareDBCursorGet(db, pshare) == 0) {
    const TAVOSHARE *share = *pshare;
    if (!seen.insert(share->szName).second) continue;
    std::string lists[3];
    int replaced = 0;
    const char *current[3] = {share->szInvalidUsers, share->szWriteList, share->szReadList};
    for (int i = 0; i < 3; ++i) replaced += ReplaceGrpInString(current[i], &lists[i], old_name, new_name);
    if (replaced == 0) continue;
    TAVOSHARE updated = *share;
    updated.szInvalidUsers = lists[0].data();
    updated.szWriteList = lists[1].data();
    updated.szReadList = lists[2].data();
    const std::string name = share->szName;
    if (TAVOShareDBSet(db, name.c_str(), &updated) < 0) {
      tavo::SysLog(LOG_ERR, "%s:%d TAVOShareDBSet failed. tavoerr=0x%04X", TAVO_MODULE, __LINE__,
                   static_cast<unsigned>(TLIBErrGet()));
      return -1;
    }
    *changed = true;
  }
  return 0;
}

int Rename(const std::string &old_name, const std::string &new_name) {
  TAVOSHAREDB *db = nullptr;
  if (TAVOShareDBOpen(&db) < 0) {
    TAVOShareDBClose(db);
    TAVO_ERR(ERR_OPEN_FAILED);
    return -1;
  }
  TAVOSHARE *share = nullptr;
  bool changed = false;
  int result = RenameInShares(db, &share, old_name, new_name, &changed);
  std::free(share);
  if (result == 0 && changed && TAVOShareDBDump(&db) < 0) {
    tavo::SysLog(LOG_ERR, "%s:%d TAVOShareDBDump failed. tavoerr=0x%04X", TAVO_MODULE, __LINE__,
                 static_cast<unsigned>(TLIBErrGet()));
    result = -1;
  }
  TAVOShareDBClose(db);
  return result;
}

}  // namespace

extern "C" int GroupRenameInSmbConf(const char *old_name, const char *new_name) {
  if (old_name == nullptr || new_name == nullptr) {
    TAVO_ERR(ERR_BAD_PARAMETER);
    return -1;
  }
  if (std::strcmp(old_name, new_name) == 0) return 0;
  try {
    return Rename(old_name, new_name);
  } catch (const std::bad_alloc &) {
    TAVO_ERR(ERR_OUT_OF_MEMORY);
    return -1;
  }
}

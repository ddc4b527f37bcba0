// The privilege check: who may read or change a folder of a share, decided
// from the share database's lists.
#define TAVO_MODULE "webfm_privilege"
#include "tavo/error.h"

#include <grp.h>
#include <pwd.h>

#include <cstring>
#include <string>
#include <string_view>

#include "platform/webfm.h"
#include "tavosdk/share.h"
#include "tavosdk/unicode.h"
#include "webfm_internal.h"

namespace tavo::webfm {

namespace {

// Process-wide. It is reset at the start of each WfmLibHasPrivilege call and read by WfmLibGetErr.
int g_last_reason = WFM_ERR_NONE;

// The upper-cased form of text ("" when it cannot be made).
std::string Upper(const std::string &text) {
  char buf[TAVO_SHARE_KEY_SIZE * 2];
  return TLIBUnicodeUTF8StrUpper(text.c_str(), buf, sizeof buf) < 0 ? std::string() : std::string(buf);
}

struct Account {
  std::string name_upper;
  gid_t gid;
};

// The user is in the group when it is their primary group, or when a member name equals user
// exactly or in upper case.
bool InGroup(const Account &who, const std::string &user, std::string_view group) {
  struct group *gr = ::getgrnam(std::string(group).c_str());
  if (gr == nullptr) return false;
  if (gr->gr_gid == who.gid) return true;
  for (char **m = gr->gr_mem; m != nullptr && *m != nullptr; ++m)
    if (user == *m || Upper(*m) == who.name_upper) return true;
  return false;
}

// Whether the comma-separated list names the user, directly or through
// "@group".
bool ListNames(const char *list, const Account &who, const std::string &user) {
  // " alice , @staff,," yields the items "alice" and "@staff": spaces are trimmed at each end and
  // empty items are skipped.
  std::string_view rest = list == nullptr ? "" : list;
  while (!rest.empty()) {
    size_t comma = rest.find(',');
    std::string_view item = rest.substr(0, comma);
    rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
    while (!item.empty() && item.front() == ' ') item.remove_prefix(1);
    while (!item.empty() && item.back() == ' ') item.remove_suffix(1);
    if (item.empty()) continue;
    if (item.front() == '@') {
      if (InGroup(who, user, item.substr(1))) return true;
    } else if (Upper(std::string(item)) == who.name_upper) {
      return true;
    }
  }
  return false;
}

}  // namespace

// "/Docs/a/b" gives the share "Docs" and the rest "/a/b". "/" and "//x" give an empty share and
// return false.
bool SplitSharePath(const char *path, std::string *share, std::string *rest) {
  if (path == nullptr || path[0] != '/') return false;
  std::string_view p = path + 1;
  size_t slash = p.find('/');
  *share = std::string(p.substr(0, slash));
  *rest = slash == std::string_view::npos ? std::string() : std::string(p.substr(slash));
  return !share->empty();
}

// Scans the database until a name matches case-insensitively. It returns 1 with *share owned by
// the caller, 0 when the cursor ends with ERR_NO_MORE_RECORDS, and -1 on any other cursor error.
int FindShare(const std::string &name, TAVOSHARE **share) {
  const std::string wanted = Upper(name);
  if (wanted.empty()) {
    TAVO_ERR(ERR_SHARE_NOT_FOUND);
    return 0;
  }
  TAVOSHAREDB *db = nullptr;
  if (TAVOShareDBOpen(&db) < 0) return -1;
  int found = 0;
  for (;;) {
    if (TAVOShareDBCursorGet(db, share) < 0) {
      // On a failed read, *share may still hold what the cursor last set, so callers free it on
      // every outcome.
      if (TLIBErrGet() != ERR_NO_MORE_RECORDS) found = -1;
      break;
    }
    if (Upper((*share)->szName) == wanted) {
      found = 1;
      break;
    }
  }
  TAVOShareDBClose(db);
  if (found == 0) TAVO_ERR(ERR_SHARE_NOT_FOUND);
  return found;
}

}  // namespace tavo::webfm

int WfmLibHasPrivilege(const char *path, const char *user, const char *, int mode) {
  using namespace tavo::webfm;
  // The reason is cleared first, so a later allowed or refused answer reports WFM_ERR_NONE.
  g_last_reason = WFM_ERR_NONE;
  std::string share_name, rest;
  if (user == nullptr || *user == '\0' || (mode != WFM_PRIV_READ && mode != WFM_PRIV_WRITE) ||
      !SplitSharePath(path, &share_name, &rest)) {
    g_last_reason = WFM_ERR_BAD_PARAMETER;
    TAVO_ERR(ERR_BAD_PARAMETER);
    return -1;
  }
  TAVOSHARE *share = nullptr;
  // The share is checked before the account, so an unknown share reports reason 6 even for an
  // unknown user.
  const int found = FindShare(share_name, &share);
  if (found <= 0) {
    TAVOShareFree(share);
    // FindShare's 0 means the share is missing, and its -1 means the database failed.
    g_last_reason = found == 0 ? WFM_ERR_SHARE_NOT_FOUND : WFM_ERR_DB;
    return -1;
  }
  struct passwd *pw = ::getpwnam(user);
  if (pw == nullptr) {
    TAVOShareFree(share);
    g_last_reason = WFM_ERR_USER_NOT_FOUND;
    TAVO_ERR(ERR_USER_NOT_FOUND);
    return -1;
  }
  const Account who{Upper(user), pw->pw_gid};
  const std::string name = user;
  int allowed;
  // The order decides: a user in both the invalid list and the write list gets 0. A user only in
  // the read list who asks for WFM_PRIV_WRITE gets 0 even on a TAVO_SHARE_READ_WRITE share.
  if (ListNames(share->szInvalidUsers, who, name))
    allowed = 0;
  else if (ListNames(share->szWriteList, who, name))
    allowed = 1;
  else if (ListNames(share->szReadList, who, name))
    allowed = mode == WFM_PRIV_READ ? 1 : 0;
  else if (mode == WFM_PRIV_READ)
    allowed = share->fType != TAVO_SHARE_NO_ACCESS ? 1 : 0;
  else
    allowed = share->fType == TAVO_SHARE_READ_WRITE ? 1 : 0;
  TAVOShareFree(share);
  return allowed;
}

int WfmLibGetErr() { return tavo::webfm::g_last_reason; }

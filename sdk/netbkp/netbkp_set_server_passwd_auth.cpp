// The "auth users" line of the rsync daemon's configuration: who may log in
// for network backup.
#define TAVO_MODULE "netbkp_set_server_passwd"
#include "tavo/error.h"

#include <strings.h>
#include <syslog.h>

#include <cstring>
#include <string>

#include "tavo/netbkp_files.h"
#include "tavo/syslog.h"
#include "tavosdk/conffile.h"
#include "tavosdk/netbkp.h"
#include "tavosdk/strutil.h"
#include "tavosdk/szlist.h"

namespace {

constexpr char kFn[] = "NetBackupSetAuthUser";
constexpr char kKey[] = "auth users =";

// A string list released when it goes out of scope.
struct List {
  TLIBSZLIST *list = nullptr;
  ~List() { TLIBSzListFree(list); }
};

// Index of the first entry equal to name without regard to case, or -1.
int Find(const TLIBSZLIST *list, const char *name) {
  if (name == nullptr) return -1;
  for (int i = 0; i < static_cast<int>(list->count); ++i) {
    const char *entry = SzTLIBSzListGet(list, i);
    if (entry != nullptr && ::strcasecmp(entry, name) == 0) return i;
  }
  return -1;
}

// Trims the white space around each name ("root, rsync" lists "rsync", not
// " rsync"). False when an entry could not be replaced.
bool TrimEntries(List &names) {
  for (int i = 0; i < static_cast<int>(names.list->count); ++i) {
    const char *entry = SzTLIBSzListGet(names.list, i);
    if (entry == nullptr) continue;
    std::string trimmed(entry);
    if (TLIBStrTrimSpace(trimmed.data(), nullptr) < 0) return false;
    trimmed.resize(std::strlen(trimmed.c_str()));
    if (trimmed != entry && TLIBSzListSet(&names.list, i, trimmed.c_str()) < 0) return false;
  }
  return true;
}

bool ArgumentsOk(const char *oldname, const char *newname, int op) {
  switch (op) {
    case NETBKP_OP_ADD:
      return tavo::netbkp::NameOk(newname);
    case NETBKP_OP_SET:
      return tavo::netbkp::NameOk(oldname) && tavo::netbkp::NameOk(newname);
    case NETBKP_OP_DEL:
      return tavo::netbkp::NameOk(oldname);
    default:
      return false;
  }
}

// Applies op to the list; 0 when the line must be rewritten, 1 when nothing
// changes, -1 on failure (logged).
int Apply(List &names, const char *oldname, const char *newname, int op) {
  const int old_at = Find(names.list, oldname);
  const int new_at = Find(names.list, newname);
  if (op == NETBKP_OP_ADD && new_at >= 0) return 1;
  if (op == NETBKP_OP_SET && old_at >= 0) {
    if (TLIBSzListSet(&names.list, old_at, newname) < 0) {
      tavo::SysLog(LOG_ERR,
                   "%s %s(%d): TLIBSzListSet() failed!! \t\t\t\t\t   szOldName=[%s], szNewRsyncName=[%s]",
                   TAVO_MODULE, kFn, __LINE__, oldname, newname);
      return -1;
    }
    return 0;
  }
  if (op == NETBKP_OP_DEL) {
    if (old_at < 0 || SzTLIBSzListRemove(names.list, old_at) == nullptr)
      tavo::SysLog(LOG_ERR, "%s %s(%d): SzTLIBSzListRemove() failed!! szOldName=%s", TAVO_MODULE, kFn,
                   __LINE__, oldname);
    return 0;
  }
  if (TLIBSzListPush(&names.list, newname) < 0) {
    tavo::SysLog(LOG_ERR, "%s %s(%d): TLIBSzListPush() failed!! szNewRsyncName=%s", TAVO_MODULE, kFn,
                 __LINE__, newname);
    return -1;
  }
  return 0;
}

}  // namespace

namespace tavo::netbkp {

int SetAuthUserIn(const char *conf, const char *oldname, const char *newname, int op) {
  if (!ArgumentsOk(oldname, newname, op)) {
    tavo::SysLog(LOG_ERR, "%s %s(%d) : bad parameters", TAVO_MODULE, kFn, __LINE__);
    TAVO_ERR(ERR_BAD_PARAMETER);
    return -1;
  }
  List names;
  names.list = PtlTLIBSzListAlloc(1024);
  if (names.list == nullptr) {
    tavo::SysLog(LOG_ERR, "%s %s(%d) : PtlTLIBSzListAlloc() failed", TAVO_MODULE, kFn, __LINE__);
    return -1;
  }
  char line[NETBKP_AUTH_LINE_SIZE];
  const int found = TLIBFileGetLine(conf, kKey, line, sizeof line, 0);
  if (found < 0) {
    tavo::SysLog(LOG_ERR, "%s %s(%d): TLIBFileGetLine(szStrFile=[%s], szKey=[auth users]) failed",
                 TAVO_MODULE, kFn, __LINE__, conf);
    return -1;
  }
  if (found == 0) {
    if (op == NETBKP_OP_DEL) return 0;
    const std::string added = std::string("auth users = ") + newname;
    if (added.size() >= NETBKP_AUTH_LINE_SIZE) {
      TAVO_ERR(ERR_BUFFER_TOO_SMALL);
      return -1;
    }
    if (TLIBFileAddLine(conf, nullptr, added.c_str(), LINE_ADD_AFTER) < 0) {
      tavo::SysLog(LOG_ERR, "%s %s(%d): TLIBFileAddLine(szStrFile=[%s], szLine=[%s]) failed", TAVO_MODULE,
                   kFn, __LINE__, conf, added.c_str());
      return -1;
    }
    return 0;
  }

  // The names after the first "=" (the line holds one, as it holds the key).
  char *value = std::strchr(line, '=');
  value = value != nullptr ? value + 1 : line + std::strlen(line);
  if (TLIBStrTrimSpace(value, nullptr) < 0) {
    tavo::SysLog(LOG_ERR, "%s %s(%d): TLIBStrTrimSpace(szInputStr=[%s]) failed", TAVO_MODULE, kFn, __LINE__,
                 value);
    return -1;
  }
  if (TLIBStrSep(value, ",", &names.list) < 0 || !TrimEntries(names)) return -1;

  const int applied = Apply(names, oldname, newname, op);
  if (applied < 0) return -1;
  if (applied > 0) return 0;

  std::string rebuilt = "auth users = ";
  for (int i = 0; i < static_cast<int>(names.list->count); ++i) {
    const char *entry = SzTLIBSzListGet(names.list, i);
    rebuilt += entry != nullptr ? entry : "";
    rebuilt += ',';
  }
  rebuilt.pop_back();
  // The line is never cut: a list that does not fit leaves the file alone.
  if (rebuilt.size() >= NETBKP_AUTH_LINE_SIZE) {
    tavo::SysLog(LOG_ERR, "%s %s(%d): the auth users line would need %zu bytes", TAVO_MODULE, kFn, __LINE__,
                 rebuilt.size() + 1);
    TAVO_ERR(ERR_BUFFER_TOO_SMALL);
    return -1;
  }
  if (TLIBFileSetLine(conf, kKey, rebuilt.c_str(), LINE_MATCH_PREFIX) <= 0) {
    tavo::SysLog(LOG_ERR, "%s %s(%d): TLIBFileSetLine(szFile=[%s], szKey=[auth users]) failed", TAVO_MODULE,
                 kFn, __LINE__, conf);
    return -1;
  }
  return 0;
}

}  // namespace tavo::netbkp

extern "C" int NetBackupSetAuthUser(const char *oldname, const char *newname, int op) {
  return tavo::netbkp::SetAuthUserIn(tavo::netbkp::kConf, oldname, newname, op);
}

// Making "admin" a member of the mail-submission group "smmsp" in
// /etc/group, which older builds left without it. The group's line is
// edited in place of itself (the file replaced whole by the line library)
// under the group lock; no member already on the line is ever dropped.
#include <strings.h>

#include <string>
#include <string_view>
#include <vector>

#include "tavo/named_lock.h"
#include "tavo/syslog.h"
#include "tavosdk/base.h"
#include "tavosdk/conffile.h"
#include "tavosdk/filelock.h"
#include "updater/log.h"
#include "updater/migration.h"
#include "updater/operations.h"

namespace {

constexpr char kFn[] = "CheckAndUpdateSmmspGroup";
constexpr char kGroupFile[] = "/etc/group";
constexpr char kKey[] = "smmsp:";
constexpr char kAdmin[] = "admin";
constexpr char kNobody[] = "nobody";
constexpr int kLineSize = 1024;
constexpr int kLockWait = 5;

// Account names compare without regard to letter case, as the user
// database keys them.
bool SameName(std::string_view member, std::string_view name) {
  return member.size() == name.size() && strncasecmp(member.data(), name.data(), name.size()) == 0;
}

std::vector<std::string_view> Members(std::string_view list) {
  std::vector<std::string_view> members;
  if (list.empty()) return members;
  for (size_t start = 0;;) {
    size_t comma = list.find(',', start);
    members.push_back(
        list.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return members;
}

// The smmsp line with admin among its members (line itself when it is
// already one); false for a line without a member list.
bool LineWithAdmin(std::string_view line, std::string *out) {
  // The member list follows the third ':' ("smmsp:x:25:members").
  size_t colon = 0;
  for (int i = 0; i < 3; ++i) {
    colon = line.find(':', i == 0 ? 0 : colon + 1);
    if (colon == std::string_view::npos) return false;
  }
  const std::string_view head = line.substr(0, colon + 1);
  const std::vector<std::string_view> members = Members(line.substr(colon + 1));
  for (std::string_view m : members)
    if (SameName(m, kAdmin)) {
      *out = std::string(line);
      return true;
    }
  // Where "nobody" closes the list, admin goes just before it; otherwise
  // admin is added at the end. Empty members are not kept.
  std::vector<std::string_view> kept;
  for (std::string_view m : members)
    if (!m.empty()) kept.push_back(m);
  const bool nobody_last = !kept.empty() && SameName(kept.back(), kNobody);
  kept.insert(nobody_last ? kept.end() - 1 : kept.end(), kAdmin);
  std::string text(head);
  for (size_t i = 0; i < kept.size(); ++i) {
    if (i > 0) text += ',';
    text += kept[i];
  }
  *out = std::move(text);
  return true;
}

}  // namespace

extern "C" int CheckAndUpdateSmmspGroup(void) {
  tavo::NamedLock lock = tavo::NamedLock::Take(TLIB_LOCK_GROUP | TLIB_LOCK_EXCLUSIVE_NB, kLockWait);
  if (!lock.ok()) {
    tavo::SysLog(LOG_ERR, "%s (%s):%d TLIBFileLock() failed! file=[%s] errno=[0x%04X]", "updater", kFn,
                 __LINE__, kGroupFile, static_cast<unsigned>(TLIBErrGet()));
    return -1;
  }
  char line[kLineSize] = {};
  if (TLIBFileGetLine(kGroupFile, kKey, line, sizeof line, LINE_MATCH_PREFIX) <= 0) {
    tavo::SysLog(LOG_ERR, "%s (%s):%d TLIBFileGetLine() failed! file=[%s] key=[%s] errno=[0x%04X]", "updater",
                 kFn, __LINE__, kGroupFile, kKey, static_cast<unsigned>(TLIBErrGet()));
    return -1;
  }
  std::string updated;
  if (!LineWithAdmin(line, &updated)) {
    tavo::SysLog(LOG_ERR, "%s (%s):%d malformed line in %s! key=[%s]", "updater", kFn, __LINE__, kGroupFile,
                 kKey);
    return -1;
  }
  if (updated == line) return 0;
  if (TLIBFileSetLine(kGroupFile, kKey, updated.c_str(), LINE_MATCH_PREFIX) < 0) {
    tavo::SysLog(LOG_ERR, "%s (%s):%d TLIBFileSetLine() write %s failed! key=[%s] errno=[0x%04X]", "updater",
                 kFn, __LINE__, kGroupFile, kKey, static_cast<unsigned>(TLIBErrGet()));
    return -1;
  }
  return lock.Release() == 0 ? 0 : -1;
}

// Turning a free-form list of user and "@group" names into the list of
// those that exist, as stored.
#define TAVO_MODULE "user_get_valid_user_list"
#include "tavo/error.h"

#include <climits>
#include <cstring>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "tavo/syslog.h"
#include "tavo/user_db.h"
#include "tavo/user_record.h"
#include "tavosdk/account.h"
#include "tavosdk/group.h"

namespace {

// kUpperSize bounds the upper-cased entry; kStoredNameSize is the buffer that receives the name as
// it is stored.
constexpr int kUpperSize = 493;
constexpr int kStoredNameSize = 512;

// Writes the names that exist among entries, joined by ',', into *pbuf.
int ValidList(const std::vector<std::string> &entries, char **pbuf, int *pcap, TAVOGROUPDB *group_db,
              TAVOUSERDB *user_db) {
  // seen holds upper-cased names, so a name given twice in any case, such as "bob" and "BOB", is
  // checked and written once.
  std::set<std::string> seen;
  std::string joined;
  for (const std::string &entry : entries) {
    if (entry.empty()) continue;
    std::string upper;
    if (!TAVO_UPPER_NAME(entry.c_str(), upper, kUpperSize)) {
      tavo::SysLog(LOG_ERR, "%s:%d TLIBUnicodeUTF8StrUpper failed, str=%s", TAVO_MODULE, __LINE__,
                   entry.c_str());
      return -1;
    }
    // NOBODY is never listed, whatever the databases hold.
    if (upper == "NOBODY" || !seen.insert(upper).second) continue;
    char stored[kStoredNameSize];
    std::string kept;
    // A leading '@' marks a group. Its name without the '@' is checked in group_db, and the '@' is
    // put back before the stored spelling.
    if (upper[0] == '@') {
      // TAVOUserGetValidUserList passes no group database, so any '@' entry given there fails the
      // whole call with ERR_BAD_FORMAT.
      if (group_db == nullptr) {
        TAVO_ERR(ERR_BAD_FORMAT);
        return -1;
      }
      const int exists = TAVOGroupDBCheckExists(group_db, upper.c_str() + 1,
                                                static_cast<int>(upper.size() - 1), stored, sizeof stored);
      // An error from the group check stops the call. A user check that returns anything other
      // than 1 only drops that entry.
      if (exists < 0) return -1;
      if (exists == 1) kept = std::string("@") + stored;
    } else if (TAVOUserDBCheckExists(user_db, upper.c_str(), static_cast<int>(upper.size()), stored,
                                     sizeof stored) == 1) {
      kept = stored;
    }
    if (kept.empty()) continue;
    if (!joined.empty()) joined += ',';
    joined += kept;
  }
  // The joined length plus its terminator must fit in the int size that TAVOCheckAndRealloc takes.
  if (joined.size() >= INT_MAX) {
    TAVO_ERR(ERR_BAD_PARAMETER);
    return -1;
  }
  void *block = *pbuf;
  int cap = *pcap;
  // *pbuf and *pcap are written back even when growing fails, so the caller holds whatever block
  // TAVOCheckAndRealloc left.
  const int grown = TAVOCheckAndRealloc(&block, &cap, static_cast<int>(joined.size() + 1));
  *pbuf = static_cast<char *>(block);
  *pcap = cap;
  if (grown < 0) return -1;
  // Input in which no name exists yields the empty string, not an error.
  std::memcpy(*pbuf, joined.c_str(), joined.size() + 1);
  return 0;
}

}  // namespace

// Splits names at ',' and checks each piece against the caller's databases. group_db may be null
// only when no entry begins with '@'.
extern "C" int TAVOUserGetValidUserList2(const char *names, char **pbuf, int *pcap, TAVOGROUPDB *group_db,
                                         TAVOUSERDB *user_db) {
  if (names == nullptr || pbuf == nullptr || pcap == nullptr || user_db == nullptr) {
    TAVO_ERR(ERR_BAD_PARAMETER);
    return -1;
  }
  std::vector<std::string> entries;
  for (const std::string_view entry : tavo::SplitFields(names, ',')) entries.emplace_back(entry);
  return ValidList(entries, pbuf, pcap, group_db, user_db);
}

extern "C" int TAVOUserGetValidUserList(const char *const *names, char **pbuf, int *pcap) {
  if (names == nullptr || pbuf == nullptr || pcap == nullptr) {
    TAVO_ERR(ERR_BAD_PARAMETER);
    return -1;
  }
  std::vector<std::string> entries;
  // names is a null-terminated array. The user database is opened here and closed when db leaves
  // scope.
  for (const char *const *name = names; *name != nullptr; ++name) entries.emplace_back(*name);
  const tavo::UserDbPtr db(TAVOUserDBOpen());
  if (db == nullptr) {
    TAVO_ERR(ERR_OPEN_FAILED);
    return -1;
  }
  return ValidList(entries, pbuf, pcap, nullptr, db.get());
}

// Carrying user renames into the member lists of every group.
#define TAVO_MODULE "user_modify_group"
#include "tavo/error.h"

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "tavo/owners.h"
#include "tavo/syslog.h"
#include "tavo/user_db.h"
#include "tavo/user_ops.h"
#include "tavosdk/account.h"
#include "tavosdk/group.h"
#include "tavosdk/szlist.h"

namespace {

// Starting size of the hash of group names already handled.
constexpr int kSeenSize = 512;
constexpr int kGroupUpperSize = 492;
constexpr int kMemberUpperSize = 493;

struct GroupDbCloser {
  void operator()(TAVOGROUPDB *db) const { TAVOGroupDBClose(db); }
};
using GroupDbPtr = std::unique_ptr<TAVOGROUPDB, GroupDbCloser>;

// A group to store again: its upper-cased name, name, gid and new members.
struct ChangedGroup {
  // The key under which the group is stored again; its length plus the NUL is passed to
  // TAVOGroupDBSet.
  std::string upper;
  std::string name;
  int32_t gid = 0;
  std::vector<std::string> members;
};

}  // namespace

// map takes an upper-cased old user name to the new name. Every local and domain group is read
// through the cursor, and members found in map are replaced. Groups with at least one replacement
// are rebuilt and stored, and TAVOGroupDBDump then runs once. Returns 0, also when nothing
// changed, or -1.
extern "C" int TAVOUserModifyGroup(const TLIBSZHASH *map) {
  if (map == nullptr) {
    TAVO_ERR(ERR_BAD_PARAMETER);
    return -1;
  }
  tavo::SzHashPtr seen(TLIBSzHashAlloc(kSeenSize));
  if (seen == nullptr) return -1;
  GroupDbPtr db(TAVOGroupDBOpen());
  if (db == nullptr) {
    TAVO_ERR(ERR_OPEN_FAILED);
    return -1;
  }

  // Groups to store again are gathered first and stored once the walk is
  // over, so that no store changes under the cursor.
  std::vector<ChangedGroup> changed;
  TAVOGROUP *raw_group = nullptr;
  int got = 0;
  while ((got = TAVOGroupDBGetByCursor(db.get(), &raw_group, TAVO_GROUP_MASK_LOCAL | TAVO_GROUP_MASK_DOMAIN,
                                       0)) == 0) {
    const TAVOGROUP *group = raw_group;
    std::string upper;
    if (!TAVO_UPPER_NAME(group->szName, upper, kGroupUpperSize)) {
      tavo::SysLog(LOG_ERR, "%s:%d TLIBUnicodeUTF8StrUpper failed, str=%s", TAVO_MODULE, __LINE__,
                   group->szName);
      std::free(raw_group);
      return -1;
    }
    // A group met again under the same upper-cased name is skipped, so only its first appearance
    // is rebuilt.
    if (SzTLIBSzHashGetValue(seen.get(), upper.c_str()) != nullptr) continue;
    // The hash is handed over raw because TLIBSzHashSetValue takes its address and may replace it;
    // the pointer it leaves is owned again at once.
    TLIBSZHASH *seen_raw = seen.release();
    const int remembered = TLIBSzHashSetValue(&seen_raw, upper.c_str(), "1");
    seen.reset(seen_raw);
    if (remembered < 0) {
      tavo::SysLog(LOG_ERR, "%s:%d HashSetValue failed.", TAVO_MODULE, __LINE__);
      std::free(raw_group);
      return -1;
    }
    ChangedGroup next{upper, group->szName, group->gid, {}};
    bool any = false;
    // A null member array counts as no members.
    for (char **m = group->ppszMembers; m != nullptr && *m != nullptr; ++m) {
      std::string member = *m;
      // Empty members are pushed unchanged, so the rebuilt list keeps the original count and
      // order.
      if (!member.empty()) {
        std::string member_upper;
        if (!TAVO_UPPER_NAME(member.c_str(), member_upper, kMemberUpperSize)) {
          tavo::SysLog(LOG_ERR, "%s:%d TLIBUnicodeUTF8StrUpper [%s] failed", TAVO_MODULE, __LINE__,
                       member.c_str());
          std::free(raw_group);
          return -1;
        }
        // The lookup is by upper-cased name, so "bob" and "Bob" both match the key "BOB". The new
        // name is stored exactly as map gives it.
        const char *renamed = SzTLIBSzHashGetValue(map, member_upper.c_str());
        if (renamed != nullptr) {
          member = renamed;
          any = true;
        }
      }
      next.members.push_back(std::move(member));
    }
    // A group with no renamed member is never written.
    if (any) changed.push_back(std::move(next));
  }
  std::free(raw_group);
  // Only ERR_NO_MORE_RECORDS counts as reaching the end of the walk. Any other error returns -1
  // before anything is stored.
  if (TLIBErrGet() != ERR_NO_MORE_RECORDS) {
    tavo::SysLog(LOG_ERR, "%s:%d TAVOGroupDBGetByCursor() error. tavoerr=0x%04X", TAVO_MODULE, __LINE__,
                 TLIBErrGet());
    return -1;
  }
  if (changed.empty()) return 0;
  for (const ChangedGroup &group : changed) {
    std::vector<const char *> members;
    for (const std::string &m : group.members) members.push_back(m.c_str());
    // TAVOGroupAlloc2 takes a null-terminated array of pointers into group.members, which outlive
    // the call.
    members.push_back(nullptr);
    TAVOGROUP *block = nullptr;
    const int made = TAVOGroupAlloc2(&block, group.name.c_str(), group.gid, members.data());
    // owned frees the new block at the end of each pass, whether Alloc or Set failed or not.
    const tavo::MallocPtr<TAVOGROUP> owned = tavo::OwnMalloc(block);
    if (made < 0 ||
        TAVOGroupDBSet(db.get(), group.upper.c_str(), static_cast<int>(group.upper.size() + 1), block) < 0) {
      tavo::SysLog(LOG_ERR, "%s:%d TAVOGroupDBSet %s failed. tavoerr=0x%04X", TAVO_MODULE, __LINE__,
                   group.name.c_str(), TLIBErrGet());
      return -1;
    }
  }
  // The dump runs once, after every set. A failed set returns before it is reached.
  if (TAVOGroupDBDump(db.get()) < 0) {
    tavo::SysLog(LOG_ERR, "%s:%d TAVOGroupDBDump failed. tavoerr=0x%04X", TAVO_MODULE, __LINE__,
                 TLIBErrGet());
    return -1;
  }
  return 0;
}

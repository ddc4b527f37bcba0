// Keeping the mail-submission group "smmsp" in step with a user's
// creation, rename or removal.
#define TAVO_MODULE "group_smmsp_group_set"
#include "tavo/error.h"

#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "tavo/group_db.h"
#include "tavo/syslog.h"
#include "tavosdk/szlist.h"
#include "tavosdk/unicode.h"

namespace {

// Rewrites the smmsp group after a user is added, renamed or removed. SmmspSet reads the current
// members through TAVOGroupListMember and edits them in memory. It then builds a new block with a
// fixed gid and stores it with TAVOGroupSet, which takes the account locks itself. An absent group
// is created with smmsp as its first member. TAVOSmmspGroupSet checks that the operation has the
// names it needs and maps an allocation failure to ERR_OUT_OF_MEMORY.
constexpr const char *kSmmsp = "smmsp";
// Whatever gid the stored group had, it is written back with this one.
constexpr int32_t kSmmspGid = 25;

struct ListFree {
  void operator()(TLIBSZLIST *list) const { TLIBSzListFree(list); }
};

int SmmspSet(const char *old_name, const char *new_name, int operation) {
  std::unique_ptr<TLIBSZLIST, ListFree> list(PtlTLIBSzListAlloc(512));
  if (list == nullptr) return -1;
  // The list is pushed through a pointer to a pointer, so ownership is handed over and then taken
  // back on whatever pointer the call leaves.
  TLIBSZLIST *raw = list.release();
  const int listed = TAVOGroupListMember(kSmmsp, &raw);
  list.reset(raw);
  bool exists = true;
  std::vector<std::string> members;
  if (listed < 0) {
    if (TLIBErrGet() != ERR_GROUP_NOT_FOUND) {
      tavo::SysLog(LOG_ERR, "%s:%d TAVOGroupListMember [%s] failed. tavoerr=0x%04X", TAVO_MODULE, __LINE__,
                   kSmmsp, static_cast<unsigned>(TLIBErrGet()));
      return -1;
    }
    // The group is absent, so TAVOGroupSet below will create it rather than update it.
    exists = false;
    members.emplace_back(kSmmsp);
  } else {
    for (uint32_t i = 0; i < list->count; ++i)
      members.emplace_back(SzTLIBSzListGet(list.get(), static_cast<int>(i)));
  }
  // ADD appends new_name without checking for duplicates.
  if (operation == TAVO_SMMSP_ADD) {
    members.emplace_back(new_name);
  } else {
    // From the end, so that removing a member does not skip the next.
    for (std::size_t i = members.size(); i-- > 0;) {
      // Matching ignores case and touches every match. With {smmsp, alice, Bob}, deleting "bob"
      // erases index 2 and leaves {smmsp, alice}. Renaming "alice" to "carol" instead gives
      // {smmsp, carol, Bob}.
      if (TLIBUnicodeUTF8StrCaseCmp(members[i].c_str(), old_name) != 0) continue;
      if (operation == TAVO_SMMSP_MODIFY) {
        members[i] = new_name;
      } else {
        members.erase(members.begin() + static_cast<std::ptrdiff_t>(i));
      }
    }
  }
  std::vector<const char *> array;
  for (const std::string &m : members) array.push_back(m.c_str());
  array.push_back(nullptr);
  TAVOGROUP *group = nullptr;
  if (TAVOGroupAlloc2(&group, kSmmsp, kSmmspGid, array.data()) < 0) {
    std::free(group);
    return -1;
  }
  // A unit without the group gets it.
  const int set = TAVOGroupSet(exists ? kSmmsp : nullptr, group);
  std::free(group);
  if (set < 0) {
    tavo::SysLog(LOG_ERR, "%s:%d TAVOGroupSet [%s] failed. tavoerr=0x%04X", TAVO_MODULE, __LINE__, kSmmsp,
                 static_cast<unsigned>(TLIBErrGet()));
    return -1;
  }
  return 0;
}

}  // namespace

extern "C" int TAVOSmmspGroupSet(const char *old_name, const char *new_name, int operation) {
  // ADD needs only new_name, DELETE only old_name, and MODIFY needs both. The unneeded name may be
  // null.
  const bool needs_old = operation == TAVO_SMMSP_MODIFY || operation == TAVO_SMMSP_DELETE;
  const bool needs_new = operation == TAVO_SMMSP_ADD || operation == TAVO_SMMSP_MODIFY;
  if ((operation < TAVO_SMMSP_ADD || operation > TAVO_SMMSP_DELETE) || (needs_old && old_name == nullptr) ||
      (needs_new && new_name == nullptr)) {
    TAVO_ERR(ERR_BAD_PARAMETER);
    return -1;
  }
  try {
    return SmmspSet(old_name, new_name, operation);
  } catch (const std::bad_alloc &) {
    TAVO_ERR(ERR_OUT_OF_MEMORY);
    return -1;
  }
}

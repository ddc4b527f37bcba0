// The members of a group as a string list: every local user for "users",
// the existing members of any other group.
#define TAVO_MODULE "group_list_member"
#include "tavo/error.h"

#include <cstdlib>
#include <new>
#include <string>

#include "tavo/group_db.h"
#include "tavo/user_record.h"
#include "tavosdk/unicode.h"

namespace {

// Appends a group's members to a list the caller has already allocated. For "users", compared
// without case, the list comes from TAVOUserEnum over local users. For any other group,
// TAVOGroupGet reads the group, and TAVOUserGetValidUserList reduces its member array to a
// comma-separated string whose non-empty entries are pushed onto the list.
int ListMember(const char *name, TLIBSZLIST **plist) {
  if (TLIBUnicodeUTF8StrCaseCmp(name, std::string(tavo::kUsersGroup).c_str()) == 0) {
    return TAVOUserEnum(plist, TAVO_USER_ENUM_LOCAL) < 0 ? -1 : 0;
  }
  TAVOGROUP *raw = nullptr;
  const int got = TAVOGroupGet(name, &raw);
  // Ownership is taken before the result is checked, so the block is freed on every return.
  const tavo::GroupPtr group = tavo::OwnMalloc(raw);
  if (got < 0) return -1;
  char *valid = nullptr;
  int valid_cap = 0;
  const int listed = TAVOUserGetValidUserList(group->ppszMembers, &valid, &valid_cap);
  const tavo::MallocPtr<char> own_valid = tavo::OwnMalloc(valid);
  if (listed < 0) return -1;
  for (std::string_view member : tavo::SplitFields(valid == nullptr ? "" : valid, ',')) {
    if (member.empty()) continue;
    if (TLIBSzListPush(plist, std::string(member).c_str()) < 0) return -1;
  }
  return 0;
}

}  // namespace

extern "C" int TAVOGroupListMember(const char *name, TLIBSZLIST **plist) {
  // *plist must already exist, because entries are pushed onto it rather than replacing it.
  if (name == nullptr || plist == nullptr || *plist == nullptr) {
    TAVO_ERR(ERR_BAD_PARAMETER);
    return -1;
  }
  try {
    return ListMember(name, plist);
  } catch (const std::bad_alloc &) {
    TAVO_ERR(ERR_OUT_OF_MEMORY);
    return -1;
  }
}

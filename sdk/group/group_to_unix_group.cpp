// The interchange form of a group for packing: the POSIX group record.
#define TAVO_MODULE "group_to_unix_group"
#include "tavo/error.h"

#include "tavo/group_db.h"

extern "C" int TAVOGroupToUnixGroup(const TAVOGROUP *group, struct group *grp) {
  if (group == nullptr || grp == nullptr) {
    TAVO_ERR(ERR_BAD_PARAMETER);
    return -1;
  }
  static char kPassword[] = "x";
  grp->gr_name = group->szName;
  grp->gr_passwd = kPassword;
  grp->gr_gid = static_cast<gid_t>(group->gid);
  grp->gr_mem = group->ppszMembers;
  return 0;
}

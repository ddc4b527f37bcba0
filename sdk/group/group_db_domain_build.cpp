// Loading the groups of the Windows domain the unit has joined into the
// name store, from the domain tools' answers.
#define TAVO_MODULE "group_db_domain_build"
#include "tavo/error.h"

#include <new>

#include "tavo/domain_load.h"
#include "tavo/group_db.h"

extern "C" int TAVOGroupDBDomainBuild(TAVOBDB *name_store) {
  if (name_store == nullptr) {
    TAVO_ERR(ERR_BAD_PARAMETER);
    return -1;
  }
  // Each line of "wbinfo -g" is cut at its last ':'; a domain group has no
  // gid and no members of its own.
  static constexpr tavo::DomainLoad kGroups = {"/usr/tavo/bin/wbinfo -g", "Error looking up domain groups",
                                               ":x:-1:", tavo::kGroupDomainNameSize};
  try {
    return tavo::LoadDomainNames(name_store, kGroups, TAVO_MODULE);
  } catch (const std::bad_alloc &) {
    TAVO_ERR(ERR_OUT_OF_MEMORY);
    return -1;
  }
}

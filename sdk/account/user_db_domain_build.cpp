// Loading the accounts of the Windows domain the unit has joined into the
// name store, from the domain tools' answers.
#define TAVO_MODULE "user_db_domain_build"
#include "tavo/error.h"

#include <new>

#include "tavo/domain_load.h"

extern "C" int UserDBDomainBuild(TAVOBDB *name_store) {
  if (name_store == nullptr) {
    TAVO_ERR(ERR_BAD_PARAMETER);
    return -1;
  }
  // Each line of "wbinfo -u" is cut at its last ':'; the account's line
  // has no uid or gid of its own.
  static constexpr tavo::DomainLoad kUsers = {"/usr/tavo/bin/wbinfo -u", "Error looking up domain users",
                                              ":x:-1:-1:::", 984};
  try {
    return tavo::LoadDomainNames(name_store, kUsers, TAVO_MODULE);
  } catch (const std::bad_alloc &) {
    TAVO_ERR(ERR_OUT_OF_MEMORY);
    return -1;
  }
}

// A reserved section of smb.conf stored as its packed line list under
// "#" and the section's name.
#define TAVO_MODULE "list_db_set"
#include "tavo/error.h"

#include <cerrno>
#include <cstring>
#include <new>
#include <string>

#include "tavo/owners.h"
#include "tavo/share_db.h"
#include "tavo/syslog.h"

namespace {

// Every entry is written back as a line of smb.conf ("[name]" for entry 0):
// none may start another line or join the next one, and the name may not
// close its header early.
bool ListKeepsItsLines(const TLIBSZLIST *list, const char *name) {
  if (*name == '\0' || std::strchr(name, ']') != nullptr || tavo::BreaksConfLine(name)) return false;
  for (uint32_t i = 0; i < list->count; ++i) {
    const char *entry = SzTLIBSzListGet(list, static_cast<int>(i));
    if (entry == nullptr || tavo::BreaksConfLine(entry)) return false;
  }
  return true;
}

int ListSet(TAVOBDB *db, const char *name, const TLIBSZLIST *list) {
  const std::string key = tavo::ReservedSectionKey(name);
  tavo::MallocPtr<void> packed = tavo::OwnMalloc(TAVOListDBPack(list, list->size));
  if (!packed) {
    tavo::SysLog(LOG_ERR, "%s (%d): errno=%d, TAVOListDBPack() failed, section[%s]\n", TAVO_MODULE, __LINE__,
                 errno, name);
    return -1;
  }
  if (TAVOBDbSet(db, key.c_str(), static_cast<uint32_t>(key.size() + 1), packed.get(), list->size) < 0) {
    tavo::SysLog(LOG_ERR, "%s (%d): errno=%d, TAVOBDbSet() failed, section[%s]\n", TAVO_MODULE, __LINE__,
                 errno, name);
    return -1;
  }
  return 0;
}

}  // namespace

extern "C" int TAVOListDBSet(TAVOBDB *db, const char *name, const TLIBSZLIST *list) {
  if (db == nullptr || name == nullptr || list == nullptr || !ListKeepsItsLines(list, name)) {
    TAVO_ERR(ERR_BAD_PARAMETER);
    return -1;
  }
  try {
    return ListSet(db, name, list);
  } catch (const std::bad_alloc &) {
    TAVO_ERR(ERR_OUT_OF_MEMORY);
    return -1;
  }
}

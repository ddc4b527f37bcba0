// Removing a share from the share database.
#define TAVO_MODULE "share_db_delete"
#include "tavo/error.h"

#include <new>
#include <string>

#include "tavo/share_db.h"
#include "tavo/syslog.h"
#include "tavo/user_db.h"

extern "C" int TAVOShareDBDelete(TAVOSHAREDB *db, const char *name) {
  if (db == nullptr || name == nullptr) {
    TAVO_ERR(ERR_BAD_PARAMETER);
    return -1;
  }
  try {
    std::string key;
    // A name that cannot be upper-cased within TAVO_SHARE_KEY_SIZE is logged and fails with -1,
    // and nothing is deleted.
    if (!TAVO_UPPER_NAME(name, key, TAVO_SHARE_KEY_SIZE)) {
      tavo::SysLog(LOG_ERR, "%s:%d TLIBUnicodeUTF8StrUpper [%s] failed.", TAVO_MODULE, __LINE__, name);
      return -1;
    }
    // The key is the same upper-cased form that set and lookup use, so names differing only in
    // case delete the same record.
    return tavo::DeleteRecord(db, key);
  } catch (const std::bad_alloc &) {
    TAVO_ERR(ERR_OUT_OF_MEMORY);
    return -1;
  }
}

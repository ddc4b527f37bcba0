// Stamping the user cache's stores with their text files' modification
// times, which makes the cache current.
#define TAVO_MODULE "user_db_conf_sync_time_set"
#include "tavo/error.h"

#include <sys/stat.h>

#include <cerrno>

#include "tavo/syslog.h"
#include "tavo/user_db.h"

// Stamps all five stores in turn and stops at the first failure, so stores earlier in the list may
// already carry new stamps while later ones keep their old ones.
extern "C" int UserDbConfSyncTimeSet(TAVOUSERDB *db) {
  if (db == nullptr) {
    TAVO_ERR(ERR_BAD_PARAMETER);
    return -1;
  }
  struct Stamp {
    const char *path;
    TAVOBDB *store;
  };
  // Both passwd stores (".name" and ".uid") take the modification time of /etc/passwd, since the
  // build fills both from that one file.
  const Stamp stamps[] = {
      {tavo::kPasswdPath, db->pPWDName},   {tavo::kPasswdPath, db->pPWDUID},
      {tavo::kShadowPath, db->pPWDShadow}, {tavo::kMailPath, db->pPWDMail},
      {tavo::kSmbPasswdPath, db->pPWDSMB},
  };
  for (const Stamp &stamp : stamps) {
    struct stat st;
    if (::stat(stamp.path, &st) != 0) {
      // errno is saved before logging so the error code is chosen from the failed stat, not from
      // anything the logger does.
      const int err = errno;
      tavo::SysLog(LOG_ERR, "%s:%d stat [%s] failed!! errno=%d/%m", TAVO_MODULE, __LINE__, stamp.path, errno);
      TAVO_ERR(err == ENOENT ? ERR_NO_SUCH_FILE : ERR_STAT_FAILED);
      return -1;
    }
    // The modification time is narrowed to 32 bits before it is stored.
    if (TAVOBDbConfSyncTimeSet(stamp.store, static_cast<int32_t>(st.st_mtime)) < 0) {
      tavo::SysLog(LOG_ERR, "%s:%d TAVOBDbConfSyncTimeSet() failed!! tavoerr=0x%04X", TAVO_MODULE, __LINE__,
                   static_cast<unsigned>(TLIBErrGet()));
      return -1;
    }
  }
  return 0;
}

// Stamping the group cache's stores with their text files' modification
// times, which makes the cache current.
#define TAVO_MODULE "group_db_conf_sync_time_set"
#include "tavo/error.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>

#include "tavo/group_db.h"
#include "tavo/line_reader.h"
#include "tavo/syslog.h"

namespace {

// The modification time of the open stream given, or of path opened here.
[[nodiscard]] bool ModTime(FILE *given, const char *path, int32_t *mtime) {
  // own holds only a stream opened here and closes it on return. A stream given by the caller is
  // left open.
  tavo::FilePtr own(nullptr, &std::fclose);
  FILE *fp = given;
  if (fp == nullptr) {
    own = tavo::OpenForReading(path);
    if (!own) {
      tavo::SysLog(LOG_ERR, "%s:%d stat [%s] failed!! errno=%d/%m", TAVO_MODULE, __LINE__, path, errno);
      TAVO_ERR(ERR_OPEN_FAILED);
      return false;
    }
    fp = own.get();
  }
  struct stat st;
  // fstat on the open stream gives the time of the file actually read, even if path has been
  // replaced since it was opened.
  if (::fstat(fileno(fp), &st) != 0) {
    const int err = errno;
    tavo::SysLog(LOG_ERR, "%s:%d stat [%s] failed!! errno=%d/%m", TAVO_MODULE, __LINE__, path, err);
    TAVO_ERR(tavo::StatErrorCode(err));
    return false;
  }
  *mtime = static_cast<int32_t>(st.st_mtime);
  return true;
}

[[nodiscard]] bool Stamp(TAVOBDB *store, int32_t mtime) {
  if (TAVOBDbConfSyncTimeSet(store, mtime) == 0) return true;
  tavo::SysLog(LOG_ERR, "%s:%d TAVOBDbConfSyncTimeSet() failed!! tavoerr=0x%04X", TAVO_MODULE, __LINE__,
               static_cast<unsigned>(TLIBErrGet()));
  return false;
}

}  // namespace

// The caller may pass the streams it read, or null to have the paths opened here. /etc/group's
// time goes to the gid store and then the name store; /etc/group_desc's time goes to the
// description store. The first failure stops the chain, so any store after it stays unstamped.
extern "C" int GroupDbConfSyncTimeSet(TAVOGROUPDB *db, FILE *group_file, FILE *desc_file) {
  if (db == nullptr || db->pGRPName == nullptr || db->pGRPGID == nullptr || db->pGRPDesc == nullptr) {
    TAVO_ERR(ERR_BAD_PARAMETER);
    return -1;
  }
  int32_t group_time = 0;
  int32_t desc_time = 0;
  if (!ModTime(group_file, tavo::kGroupPath, &group_time) || !Stamp(db->pGRPGID, group_time) ||
      !Stamp(db->pGRPName, group_time) || !ModTime(desc_file, tavo::kGroupDescPath, &desc_time) ||
      !Stamp(db->pGRPDesc, desc_time))
    return -1;
  return 0;
}

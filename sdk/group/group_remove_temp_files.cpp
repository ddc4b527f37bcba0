// Removing what a dump left at the temporary names of the group text files.
#define TAVO_MODULE "group_remove_temp_files"
#include "tavo/error.h"

#include <unistd.h>

#include <cerrno>
#include <initializer_list>

#include "tavo/group_db.h"
#include "tavo/syslog.h"

extern "C" int GROUPIRemoveTempFiles(void) {
  int result = 0;
  for (const char *path : {tavo::kGroupTmpPath, tavo::kGroupDescTmpPath}) {
    if (::unlink(path) != 0 && errno != ENOENT) {
      tavo::SysLog(LOG_ERR, "%s:%d Remove [%s] failed! errno=%d/%m", TAVO_MODULE, __LINE__, path, errno);
      TAVO_ERR(ERR_REMOVE_FAILED);
      result = -1;
    }
  }
  return result;
}

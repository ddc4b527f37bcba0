// Moving the group text files a dump wrote into place.
#define TAVO_MODULE "group_rename_temp_files"
#include "tavo/error.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <initializer_list>

#include "tavo/group_db.h"
#include "tavo/replace_file.h"
#include "tavo/syslog.h"

extern "C" int GROUPIRenameTempFiles(void) {
  struct Move {
    const char *from;
    const char *to;
  };
  for (const Move &move :
       {Move{tavo::kGroupTmpPath, tavo::kGroupPath}, Move{tavo::kGroupDescTmpPath, tavo::kGroupDescPath}}) {
    struct stat st;
    if (::lstat(move.from, &st) != 0) continue;
    // A temporary file gone between the look and the move was moved by
    // another process finishing the same marked dump.
    const bool moved = ::rename(move.from, move.to) == 0;
    if (!moved && errno == ENOENT && ::lstat(move.from, &st) != 0) continue;
    if (!moved || !tavo::SyncParentDir(move.to)) {
      tavo::SysLog(LOG_ERR, "%s:%d Rename [%s]->[%s] fail, errno=%d/%m", TAVO_MODULE, __LINE__, move.from,
                   move.to, errno);
      TAVO_ERR(ERR_RENAME_FAILED);
      return -1;
    }
  }
  return 0;
}

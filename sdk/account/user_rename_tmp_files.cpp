// Moving the text files a dump wrote into place.
#define TAVO_MODULE "user_rename_tmp_files"
#include "tavo/error.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "tavo/replace_file.h"
#include "tavo/syslog.h"
#include "tavo/user_db.h"

extern "C" int USERIRenameTmpFiles(void) {
  const char *const files[] = {tavo::kSmbPasswdPath, tavo::kShadowPath, tavo::kPasswdPath, tavo::kMailPath};
  for (const char *file : files) {
    const std::string temp = std::string(file) + ".tmp";
    struct stat st;
    if (::lstat(temp.c_str(), &st) != 0 && errno == ENOENT) continue;
    // A temporary file gone between the look and the move was moved by
    // another process finishing the same marked dump.
    if (::rename(temp.c_str(), file) != 0) {
      if (errno == ENOENT && ::lstat(temp.c_str(), &st) != 0) continue;
      tavo::SysLog(LOG_WARNING, "%s:%d rename %s file failed!", TAVO_MODULE, __LINE__, temp.c_str());
      TAVO_ERR(ERR_RENAME_FAILED);
      return -1;
    }
    if (!tavo::SyncParentDir(file)) {
      tavo::SysLog(LOG_WARNING, "%s:%d rename %s file failed!", TAVO_MODULE, __LINE__, temp.c_str());
      TAVO_ERR(ERR_RENAME_FAILED);
      return -1;
    }
  }
  return 0;
}

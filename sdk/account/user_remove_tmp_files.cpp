// Removing what a dump left at the text files' temporary names.
#define TAVO_MODULE "user_remove_tmp_files"
#include "tavo/error.h"

#include <unistd.h>

#include <cerrno>
#include <string>

#include "tavo/syslog.h"
#include "tavo/user_db.h"

// Unlinks the ".tmp" file beside each of the four user files, returning 0 when none failed to go
// and -1 otherwise.
extern "C" int USERIRemoveTmpFiles(void) {
  const char *const files[] = {tavo::kSmbPasswdPath, tavo::kShadowPath, tavo::kPasswdPath, tavo::kMailPath};
  int result = 0;
  for (const char *file : files) {
    const std::string temp = std::string(file) + ".tmp";
    // A temporary file that is already absent (ENOENT) counts as removed.
    if (::unlink(temp.c_str()) != 0 && errno != ENOENT) {
      tavo::SysLog(LOG_WARNING, "%s:%d remove %s file failed!", TAVO_MODULE, __LINE__, temp.c_str());
      TAVO_ERR(ERR_REMOVE_FAILED);
      // The loop goes on after a failure, so the remaining files are still removed.
      result = -1;
    }
  }
  return result;
}

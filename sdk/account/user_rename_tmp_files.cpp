// Moving the text files a dump wrote into place.
#define TAVO_MODULE "user_rename_tmp_files"
#include "tavo/error.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "tavo/syslog.h"
#include "tavo/unique_fd.h"
#include "tavo/user_db.h"

namespace {

// Syncs the directory holding path, so that a rename in it survives a power
// cut.
[[nodiscard]] bool SyncParent(const std::string &path) {
  const std::string dir = path.substr(0, path.rfind('/'));
  tavo::UniqueFd fd(::open(dir.empty() ? "/" : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  return fd && ::fsync(fd.get()) == 0;
}

}  // namespace

extern "C" int USERIRenameTmpFiles(void) {
  const char *const files[] = {tavo::kSmbPasswdPath, tavo::kShadowPath, tavo::kPasswdPath, tavo::kMailPath};
  for (const char *file : files) {
    const std::string temp = std::string(file) + ".tmp";
    struct stat st;
    if (::lstat(temp.c_str(), &st) != 0 && errno == ENOENT) continue;
    if (::rename(temp.c_str(), file) != 0 || !SyncParent(file)) {
      tavo::SysLog(LOG_WARNING, "%s:%d rename %s file failed!", TAVO_MODULE, __LINE__, temp.c_str());
      TAVO_ERR(ERR_RENAME_FAILED);
      return -1;
    }
  }
  return 0;
}

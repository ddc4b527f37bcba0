// Whether the backup directory and its files are still what the backup
// made: a roll-back writes them onto the partitions (the kernel's among
// them), so nothing another account could have put there or changed is
// restored.
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "updater/engine.h"
#include "updater/log.h"

namespace updt {

namespace {

// The account is root or the process's effective user.
bool OwnedByUpdater(const struct stat &st) { return st.st_uid == 0 || st.st_uid == geteuid(); }

}  // namespace

bool BackupDirIsPrivate(const std::string &package_dir, const char *fn) {
  const std::string dir = package_dir + "/" + kBackupDirName;
  struct stat st;
  const char *why = nullptr;
  // lstat, so a symbolic link in the directory's place fails the directory test instead of being
  // followed.
  if (lstat(dir.c_str(), &st) != 0)
    why = "missing";
  else if (!S_ISDIR(st.st_mode))
    why = "not a directory";
  else if (!OwnedByUpdater(st))
    why = "owned by another account";
  else if ((st.st_mode & 077) != 0)
    why = "open to other accounts";
  if (why == nullptr) return true;
  // Only the first failed test is logged.
  UPDT_LOG("%s(%d): backup directory [%s] refused: %s", fn, __LINE__, dir.c_str(), why);
  return false;
}

bool BackupFileIsTrusted(const std::string &package_dir, const std::string &entry, uint64_t size,
                         const char *fn) {
  // The directory is checked on every call, so a file is never trusted inside a directory that was
  // opened up or swapped.
  if (!BackupDirIsPrivate(package_dir, fn)) return false;
  const std::string file = package_dir + "/" + kBackupDirName + "/mtd_" + entry;
  struct stat st;
  const char *why = nullptr;
  // lstat, so a link at the file's path is reported as a link and never followed.
  if (lstat(file.c_str(), &st) != 0)
    why = "missing";
  else if (S_ISLNK(st.st_mode))
    why = "a symbolic link";
  else if (!S_ISREG(st.st_mode))
    why = "not a regular file";
  else if (!OwnedByUpdater(st))
    why = "owned by another account";
  else if (st.st_nlink != 1)
    why = "linked elsewhere";
  else if ((st.st_mode & 022) != 0)
    why = "writable by other accounts";
  // The size is compared only once all other tests pass: a 131072-byte partition with a
  // 131071-byte file is refused.
  if (why == nullptr && static_cast<uint64_t>(st.st_size) != size) {
    UPDT_LOG("%s(%d): backup file [%s] refused: %lld bytes, the partition has %llu", fn, __LINE__,
             file.c_str(), static_cast<long long>(st.st_size), static_cast<unsigned long long>(size));
    return false;
  }
  if (why == nullptr) return true;
  UPDT_LOG("%s(%d): backup file [%s] refused: %s", fn, __LINE__, file.c_str(), why);
  return false;
}

}  // namespace updt

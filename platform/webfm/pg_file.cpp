// Progress files: one private folder per user below "/tmp/webfm", and the
// names of the files in it.
#define TAVO_MODULE "webfm_pg_file"
#include "tavo/error.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <string>

#include "platform/webfm.h"
#include "tavo/unique_fd.h"
#include "webfm_internal.h"

namespace {

constexpr const char *kBase = "/tmp";

std::string UserDir() {
  return std::string(kBase) + "/" WFM_PG_ROOT "/" + WfmReduceName(tavo::webfm::CurrentUser());
}

bool KindValid(const char *kind) {
  if (kind == nullptr || *kind == '\0') return false;
  for (const char *p = kind; *p != '\0'; ++p)
    if (*p < 'a' || *p > 'z') return false;
  return true;
}

bool Copy(const std::string &text, char *buf, int size) {
  if (text.size() + 1 > static_cast<size_t>(size)) {
    buf[0] = '\0';
    TAVO_ERR(ERR_BUFFER_TOO_SMALL);
    return false;
  }
  std::memcpy(buf, text.c_str(), text.size() + 1);
  return true;
}

// Makes dir (mode, then owner uid:gid) when missing; then checks that it is
// a directory, not a link, owned by uid, with no more access than mode.
bool EnsureDir(const std::string &dir, mode_t mode, uid_t uid, gid_t gid) {
  if (::mkdir(dir.c_str(), mode) == 0) {
    // The folder is new and its parent only root may change: give it its
    // exact mode (whatever the umask) and owner.
    if (::chmod(dir.c_str(), mode) != 0 || ::lchown(dir.c_str(), uid, gid) != 0) {
      TAVO_ERR(ERR_MKDIR_FAILED);
      return false;
    }
  } else if (errno != EEXIST) {
    TAVO_ERR(ERR_MKDIR_FAILED);
    return false;
  }
  struct stat st;
  if (::lstat(dir.c_str(), &st) != 0) {
    TAVO_ERR(ERR_MKDIR_FAILED);
    return false;
  }
  if (!S_ISDIR(st.st_mode) || st.st_uid != uid || (st.st_mode & 07777 & ~mode) != 0) {
    TAVO_ERR(ERR_ACCESS_DENIED);
    return false;
  }
  return true;
}

}  // namespace

int WfmGetPgFilePath(char *buf, int size, const char *kind, const char *id, const char *time_stamp,
                     const char *extra) {
  if (buf == nullptr || size <= 0) {
    TAVO_ERR(ERR_BAD_PARAMETER);
    return -1;
  }
  buf[0] = '\0';
  if (!KindValid(kind) || id == nullptr || time_stamp == nullptr || extra != nullptr ||
      tavo::webfm::CurrentUser().empty()) {
    TAVO_ERR(ERR_BAD_PARAMETER);
    return -1;
  }
  std::string path = UserDir() + "/" + kind + "." + WfmReduceName(time_stamp) + "." + WfmReduceName(id);
  return Copy(path, buf, size) ? 0 : -1;
}

int WfmFindPgFile(char *buf, int size, const char *kind, const char *time_stamp) {
  if (buf == nullptr || size <= 0) {
    TAVO_ERR(ERR_BAD_PARAMETER);
    return -1;
  }
  buf[0] = '\0';
  if (!KindValid(kind) || time_stamp == nullptr || tavo::webfm::CurrentUser().empty()) {
    TAVO_ERR(ERR_BAD_PARAMETER);
    return -1;
  }
  const std::string dir = UserDir();
  const std::string prefix = std::string(kind) + "." + WfmReduceName(time_stamp) + ".";
  tavo::UniqueFd dfd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  DIR *d = dfd ? ::fdopendir(dfd.get()) : nullptr;
  if (d == nullptr) {
    TAVO_ERR(ERR_NO_SUCH_FILE);
    return -1;
  }
  (void)dfd.release();  // the stream owns it now
  std::string best;
  struct timespec best_time = {0, 0};
  errno = 0;
  while (struct dirent *e = ::readdir(d)) {
    std::string name = e->d_name;
    if (name.compare(0, prefix.size(), prefix) != 0 || name.size() == prefix.size() ||
        name.find('.', prefix.size()) != std::string::npos)
      continue;
    struct stat st;
    if (::fstatat(dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
    if (best.empty() || st.st_mtim.tv_sec > best_time.tv_sec ||
        (st.st_mtim.tv_sec == best_time.tv_sec && st.st_mtim.tv_nsec > best_time.tv_nsec)) {
      best = name;
      best_time = st.st_mtim;
    }
  }
  ::closedir(d);
  if (best.empty()) {
    TAVO_ERR(ERR_NO_SUCH_FILE);
    return -1;
  }
  return Copy(dir + "/" + best, buf, size) ? 0 : -1;
}

int WfmCreateTmpDir(const char *base) {
  if (base == nullptr || std::strcmp(base, kBase) != 0 || tavo::webfm::CurrentUser().empty()) {
    TAVO_ERR(ERR_BAD_PARAMETER);
    return -1;
  }
  // A user without an account on the unit gets a folder only root uses.
  uid_t uid = 0;
  gid_t gid = 0;
  if (struct passwd *pw = ::getpwnam(tavo::webfm::CurrentUser().c_str())) {
    uid = pw->pw_uid;
    gid = pw->pw_gid;
  }
  if (!EnsureDir(std::string(kBase) + "/" WFM_PG_ROOT, 0755, 0, 0)) return -1;
  if (!EnsureDir(UserDir(), 0700, uid, gid)) return -1;
  return 0;
}

// Dropping obsolete jobs from the system crontab, in process: the kept
// lines go to a temporary file beside the crontab that replaces it whole.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <new>
#include <string>

#include "tavo/unique_fd.h"
#include "updater/migration.h"

namespace updt {

namespace {

[[nodiscard]] bool ReadAll(int fd, std::string *out) {
  char buf[8192];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n == 0) return true;
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    out->append(buf, static_cast<size_t>(n));
  }
}

[[nodiscard]] bool WriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// The lines of text that do not contain `drop`, each ending in a line feed.
std::string KeptLines(std::string_view text, std::string_view drop) {
  std::string kept;
  kept.reserve(text.size() + 1);
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (line.find(drop) != std::string_view::npos) continue;
    kept.append(line);
    kept += '\n';
  }
  return kept;
}

// A fresh "<path>.tmp": never opened through an existing entry; a stale one
// left by an interrupted run is removed first.
tavo::UniqueFd CreateTemp(const std::string &tmp) {
  constexpr int kFlags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
  tavo::UniqueFd fd(::open(tmp.c_str(), kFlags, 0600));
  if (!fd && errno == EEXIST && ::unlink(tmp.c_str()) == 0) fd.reset(::open(tmp.c_str(), kFlags, 0600));
  return fd;
}

[[nodiscard]] bool Replace(const std::string &path, const struct stat &st, std::string_view content) {
  std::string tmp = path + ".tmp";
  tavo::UniqueFd fd = CreateTemp(tmp);
  if (!fd) return false;
  // The owner first: changing it may clear set-id bits that the mode sets.
  bool ok = (::fchown(fd.get(), st.st_uid, st.st_gid) == 0 || errno == EPERM) &&
            ::fchmod(fd.get(), st.st_mode & 07777) == 0 && WriteAll(fd.get(), content) &&
            ::fsync(fd.get()) == 0 && fd.close() == 0 && ::rename(tmp.c_str(), path.c_str()) == 0;
  if (!ok) {
    int err = errno;
    fd.reset();
    ::unlink(tmp.c_str());
    errno = err;
  }
  return ok;
}

}  // namespace

CrontabResult DropCrontabLines(const std::string &path, std::string_view text) {
  tavo::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!fd) return errno == ENOENT ? CrontabResult::kDone : CrontabResult::kReadFailed;
  struct stat st;
  if (::fstat(fd.get(), &st) != 0) return CrontabResult::kReadFailed;
  if (!S_ISREG(st.st_mode)) {
    errno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    return CrontabResult::kReadFailed;
  }
  // A crontab too large for the memory left is a read that stopped before
  // the end, never the whole file: the crontab is left as it is.
  std::string old_text;
  try {
    if (!ReadAll(fd.get(), &old_text)) return CrontabResult::kReadFailed;
  } catch (const std::bad_alloc &) {
    errno = ENOMEM;
    return CrontabResult::kReadFailed;
  }
  fd.reset();

  try {
    std::string new_text = KeptLines(old_text, text);
    if (new_text == old_text) return CrontabResult::kDone;
    return Replace(path, st, new_text) ? CrontabResult::kDone : CrontabResult::kWriteFailed;
  } catch (const std::bad_alloc &) {
    errno = ENOMEM;
    return CrontabResult::kWriteFailed;
  }
}

}  // namespace updt

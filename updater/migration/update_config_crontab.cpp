// Dropping obsolete jobs from the system crontab, in process: the kept
// lines go to a temporary file beside the crontab that replaces it whole.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <new>
#include <string>

#include "tavo/io.h"
#include "tavo/replace_file.h"
#include "tavo/unique_fd.h"
#include "updater/migration.h"

namespace updt {

namespace {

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

// Replaces the file at path whole with content through a fresh
// "<path>.tmp" (never opened through an existing entry) that takes over the
// mode and owner of the file open at like. False with errno set; the
// temporary file is then removed.
[[nodiscard]] bool Replace(const std::string &path, int like, std::string_view content) {
  tavo::FileReplacer out;
  if (!out.Create(path.c_str(), like)) return false;
  if (!out.Write(content) || !out.Finish() || !out.Commit()) {
    out.Remove();
    return false;
  }
  return true;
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
    if (!tavo::ReadAll(fd.get(), &old_text)) return CrontabResult::kReadFailed;
  } catch (const std::bad_alloc &) {
    errno = ENOMEM;
    return CrontabResult::kReadFailed;
  }

  try {
    std::string new_text = KeptLines(old_text, text);
    if (new_text == old_text) return CrontabResult::kDone;
    return Replace(path, fd.get(), new_text) ? CrontabResult::kDone : CrontabResult::kWriteFailed;
  } catch (const std::bad_alloc &) {
    errno = ENOMEM;
    return CrontabResult::kWriteFailed;
  }
}

}  // namespace updt

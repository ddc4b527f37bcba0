// The progress file, the message file and the locked writer of status
// files. Both files live in the world-writable "/tmp": whatever another
// account left at their paths (a symbolic or hard link, a file of its own)
// is never written through, and the files the updater makes are readable by
// the web interface (mode 0644) whatever the process umask.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <utility>

#include "tavo/io.h"
#include "tavo/kv_line.h"
#include "tavo/unique_fd.h"
#include "updater/status.h"

namespace {

constexpr int kLockRetries = 20;
constexpr useconds_t kLockPauseUs = 337;
constexpr mode_t kStatusMode = 0644;
// The message file holds a sentence or two; anything longer is not one.
constexpr size_t kMaxMessageFile = 4096;
constexpr int kNoFollow = O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK;

// A file whose content and inode belong to the updater alone: owned by root
// or by the updater's own account, and reachable by this one name.
bool IsOwnFile(const struct stat &st) {
  return S_ISREG(st.st_mode) && (st.st_uid == 0 || st.st_uid == geteuid()) && st.st_nlink == 1;
}

// Creates path exclusively (never through an existing entry) with mode 0644
// whatever the umask.
tavo::UniqueFd CreateStatusFile(const char *path, int access) {
  tavo::UniqueFd fd(open(path, access | O_CREAT | O_EXCL | kNoFollow, kStatusMode));
  if (fd && fchmod(fd.get(), kStatusMode) != 0) {
    fd.reset();
    unlink(path);
  }
  return fd;
}

// Puts a new file holding text at path: "<path>.tmp" made afresh (a stale
// entry of that name, even a link, is removed first), synced and renamed
// over path. Whatever stood at path is replaced, never written. Returns 0,
// -1 when the new file cannot be made, -3 when writing it or putting it in
// place fails.
int ReplaceWhole(const char *path, std::string_view text) {
  const std::string tmp = std::string(path) + ".tmp";
  if (unlink(tmp.c_str()) != 0 && errno != ENOENT) return -1;
  tavo::UniqueFd fd = CreateStatusFile(tmp.c_str(), O_WRONLY);
  if (!fd) return -1;
  if (!tavo::WriteAllAt(fd.get(), text, 0) || fsync(fd.get()) != 0 || fd.close() != 0 ||
      rename(tmp.c_str(), path) != 0) {
    fd.reset();
    unlink(tmp.c_str());
    return -3;
  }
  return 0;
}

// Opens an existing status file for writing in place, or creates it. A
// symbolic link is never followed and only a regular file is accepted.
// *own tells whether the file is the updater's own (see IsOwnFile).
tavo::UniqueFd OpenStatusFile(const char *path, bool *own) {
  tavo::UniqueFd fd(open(path, O_RDWR | kNoFollow));
  if (!fd && errno == ENOENT) fd = CreateStatusFile(path, O_WRONLY);
  if (!fd) return fd;
  struct stat st;
  if (fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) fd.reset();
  *own = fd && IsOwnFile(st);
  return fd;
}

// The content of the message file at path that may be carried over: that of
// the updater's own regular file, read whole (at most kMaxMessageFile
// bytes). A link, a file of another account or anything else at the path is
// not read: its content is not the updater's to keep. False when the file
// cannot be read to its end (the file is then left alone).
bool ReadOwnMessageFile(const char *path, std::string *out) {
  out->clear();
  tavo::UniqueFd fd(open(path, O_RDONLY | kNoFollow));
  if (!fd) return errno == ENOENT || errno == ELOOP;
  struct stat st;
  if (fstat(fd.get(), &st) != 0 || S_ISDIR(st.st_mode)) return false;
  if (!IsOwnFile(st)) return true;
  std::string text;
  if (!tavo::ReadAll(fd.get(), &text, kMaxMessageFile)) return false;
  *out = std::move(text);
  return true;
}

// text with key set to value in the line format "%s=\"%s\"\n": the first
// line of the key is replaced, later ones dropped; without one the line is
// added at the end.
std::string WithKey(std::string_view text, const char *key, const char *value) {
  const std::string line = std::string(key) + "=\"" + value + "\"\n";
  std::string out, work;
  bool replaced = false;
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view l = text.substr(0, end == std::string_view::npos ? text.size() : end + 1);
    text.remove_prefix(l.size());
    tavo::KvFields fields;
    if (!tavo::KvLineHasKey(l, key, work, &fields)) {
      out.append(l);
      if (l.back() != '\n') out += '\n';
    } else if (!replaced) {
      out += line;
      replaced = true;
    }
  }
  if (!replaced) out += line;
  return out;
}

}  // namespace

extern "C" {

int UPDTWriteStatusFile(const char *path, const char *text, int wait) {
  if (path == nullptr || text == nullptr) return -1;
  bool own = false;
  tavo::UniqueFd fd = OpenStatusFile(path, &own);
  if (!fd) return -1;
  // A file another account owns, or one that has other names (a hard link
  // to some other file), is replaced rather than written in place.
  if (!own) return ReplaceWhole(path, text);

  bool locked = flock(fd.get(), LOCK_EX | LOCK_NB) == 0;
  for (int i = 0; !locked && wait && i < kLockRetries; ++i) {
    usleep(kLockPauseUs);
    locked = flock(fd.get(), LOCK_EX | LOCK_NB) == 0;
  }
  if (!locked) return -2;

  int rc = tavo::WriteAllAt(fd.get(), text, 0) ? 0 : -3;
  flock(fd.get(), LOCK_UN);
  return rc;
}

int UPDTSetProgress(char phase, int number) {
  char record[32];
  std::snprintf(record, sizeof record, "%c:%d:      ", phase, number);
  return UPDTWriteStatusFile(UPDT_PROGRESS_FILE, record, 1);
}

int UPDTSetMessage(const char *key, const char *value) {
  if (key == nullptr || value == nullptr || *key == '\0' || std::strpbrk(key, "\r\n=\"") != nullptr ||
      std::strpbrk(value, "\r\n") != nullptr)
    return -1;
  try {
    std::string old_text;
    if (!ReadOwnMessageFile(UPDT_MESSAGE_FILE, &old_text)) return -1;
    return ReplaceWhole(UPDT_MESSAGE_FILE, WithKey(old_text, key, value)) == 0 ? 0 : -1;
  } catch (const std::bad_alloc &) {
    return -1;
  }
}

}  // extern "C"

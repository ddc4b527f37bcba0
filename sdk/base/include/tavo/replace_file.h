// Whole-file replacement through "<path>.tmp".
//
// The new content is written to the temporary file, flushed, synced to disk
// and renamed over the path, so that the path always names a complete file:
// the old one until the rename, the new one after it. The temporary file is
// made afresh (a stale one, even a symbolic link, is unlinked first and the
// new one created exclusively), and it takes over the mode and, where the
// process may set it, the owner of the file it replaces, so that a private
// file never becomes readable to others on its way through a rewrite.
#ifndef TAVO_BASE_REPLACE_FILE_H
#define TAVO_BASE_REPLACE_FILE_H

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "tavo/io.h"
#include "tavo/line_reader.h"
#include "tavo/unique_fd.h"
#include "tavosdk/base.h"

namespace tavo {

// Size of the buffer the temporary name "%s.tmp" is formed in: paths may be
// at most kTempNameSize - 5 bytes long.
inline constexpr std::size_t kTempNameSize = 1024;

// Whether "<path>.tmp" and its NUL fit in name_size bytes.
[[nodiscard]] inline bool TempNameFits(const char *path, std::size_t name_size) {
  return std::strlen(path) + sizeof(".tmp") <= name_size;
}

// Whether path names an existing directory (symbolic links followed).
[[nodiscard]] inline bool IsDirectory(const char *path) {
  struct stat st;
  return ::stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

// Syncs the directory holding path, so that a rename or an unlink in it
// survives a power cut. False with errno set.
[[nodiscard]] inline bool SyncParentDir(const char *path) {
  const char *slash = std::strrchr(path, '/');
  const std::string dir = slash == nullptr ? "." : slash == path ? "/" : std::string(path, slash);
  UniqueFd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  return fd && ::fsync(fd.get()) == 0;
}

class FileReplacer {
 public:
  FileReplacer() = default;
  FileReplacer(const FileReplacer &) = delete;
  FileReplacer &operator=(const FileReplacer &) = delete;
  // An unfinished temporary file is closed and left where it is.
  ~FileReplacer() = default;

  // Makes the temporary file for path. like: an open descriptor of the file
  // being replaced, whose mode and owner the new file takes; -1 for a file
  // made from nothing (mode 0666 less the umask). False with errno set.
  [[nodiscard]] bool Create(const char *path, int like) {
    path_ = path;
    temp_ = path_ + ".tmp";
    if (::unlink(temp_.c_str()) != 0 && errno != ENOENT) return false;
    struct stat st;
    if (like >= 0 && ::fstat(like, &st) != 0) return false;
    mode_t mode = like >= 0 ? 0600 : 0666;
    fd_.reset(::open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
    if (!fd_) return false;
    if (like >= 0) {
      // The owner first: changing it may clear set-id bits of the mode. A
      // process that may not give the file away keeps it as its own.
      if ((::fchown(fd_.get(), st.st_uid, st.st_gid) != 0 && errno != EPERM) ||
          ::fchmod(fd_.get(), st.st_mode & 07777) != 0) {
        Remove();
        return false;
      }
    }
    buf_.clear();
    last_ = '\n';
    return true;
  }

  // Makes the temporary file for path with exactly mode (whatever the
  // umask), owned by this process, for files whose mode is fixed rather than
  // taken over from the file they replace. False with errno set.
  [[nodiscard]] bool CreateWithMode(const char *path, mode_t mode) {
    path_ = path;
    temp_ = path_ + ".tmp";
    if (::unlink(temp_.c_str()) != 0 && errno != ENOENT) return false;
    fd_.reset(::open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode & 0600));
    if (!fd_) return false;
    if (::fchmod(fd_.get(), mode & 07777) != 0) {
      Remove();
      return false;
    }
    buf_.clear();
    last_ = '\n';
    return true;
  }

  // Makes the temporary file for path with exactly mode and the owner uid
  // and group gid from its creation on (made with no permission for anyone
  // but this process, given away and moded on the descriptor), for private
  // files that must never be readable by others, not even while being
  // written. False with errno set (the temporary file is then removed).
  [[nodiscard]] bool CreateOwned(const char *path, mode_t mode, uid_t uid, gid_t gid) {
    path_ = path;
    temp_ = path_ + ".tmp";
    if (::unlink(temp_.c_str()) != 0 && errno != ENOENT) return false;
    fd_.reset(::open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd_) return false;
    if (::fchown(fd_.get(), uid, gid) != 0 || ::fchmod(fd_.get(), mode & 07777) != 0) {
      Remove();
      return false;
    }
    buf_.clear();
    last_ = '\n';
    return true;
  }

  // Adds text to the new content. False with errno set when a write failed.
  [[nodiscard]] bool Write(std::string_view text) {
    if (text.empty()) return true;
    last_ = text.back();
    if (buf_.size() + text.size() > kBufferSize) {
      if (!Drain()) return false;
      if (text.size() > kBufferSize) return tavo::WriteAll(fd_.get(), text);
    }
    buf_.append(text);
    return true;
  }

  // True when nothing was written yet or the last byte written is a line
  // feed, so that a new line can follow without joining the last one.
  [[nodiscard]] bool AtLineStart() const { return last_ == '\n'; }

  // Writes out what is buffered, syncs the file to disk and closes it.
  [[nodiscard]] bool Finish() {
    bool ok = Drain() && ::fsync(fd_.get()) == 0;
    if (!ok) {
      fd_.reset();
      return false;
    }
    return fd_.close() == 0;
  }

  // Renames the finished temporary file over the path.
  [[nodiscard]] bool Commit() { return ::rename(temp_.c_str(), path_.c_str()) == 0; }

  // Closes and removes the temporary file (errno kept).
  void Remove() {
    int saved = errno;
    fd_.reset();
    if (!temp_.empty()) ::unlink(temp_.c_str());
    errno = saved;
  }

 private:
  static constexpr std::size_t kBufferSize = 64 * 1024;

  [[nodiscard]] bool Drain() {
    bool ok = tavo::WriteAll(fd_.get(), buf_);
    buf_.clear();
    return ok;
  }

  std::string path_;
  std::string temp_;
  UniqueFd fd_;
  std::string buf_;
  char last_ = '\n';
};

// Gives the regular file at path exactly mode, owner uid and group gid,
// working on the file itself (a symbolic link at path is refused, never
// followed). False with errno set.
[[nodiscard]] inline bool SetModeOwner(const char *path, mode_t mode, uid_t uid, gid_t gid) {
  UniqueFd fd(::open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!fd) return false;
  struct stat st;
  if (::fstat(fd.get(), &st) != 0) return false;
  if (!S_ISREG(st.st_mode)) {
    errno = EINVAL;
    return false;
  }
  return ::fchown(fd.get(), uid, gid) == 0 && ::fchmod(fd.get(), mode & 07777) == 0;
}

// How RewriteFileLines reports a failure.
struct LineRewrite {
  // The error code of a read of the source that stopped before its end.
  int read_error = ERR_IO_FAILED;
  // Whether a failed rewrite takes its temporary file away (else it is left
  // where it is, closed, for the next rewrite to replace).
  bool remove_temp_on_failure = false;
};

// Rewrites path line by line from the open file src, read on from its
// current position, through the temporary file (which takes over src's mode
// and owner). edit(line, out) is called for each line, with its line feed,
// and writes what becomes of it into the FileReplacer out: the line as it
// was, a changed line or nothing. finish(out) may then add text after the
// last line. Both return false when a write failed. Returns 0 once the new
// file is in place, else the error code of the failed step, the path left as
// it was: ERR_OPEN_FAILED (the temporary file cannot be made), how.read_error,
// ERR_WRITE_FAILED (a write, the flush or the sync) or ERR_RENAME_FAILED.
template <typename EditLine, typename FinishLines>
[[nodiscard]] int RewriteFileLines(const char *path, FILE *src, const LineRewrite &how, EditLine edit,
                                   FinishLines finish) {
  FileReplacer out;
  if (!out.Create(path, fileno(src))) return ERR_OPEN_FAILED;
  auto fail = [&out, &how](int code) {
    if (how.remove_temp_on_failure) out.Remove();
    return code;
  };
  LineReader reader(src);
  std::string_view line;
  while (reader.Next(&line)) {
    if (!edit(line, out)) return fail(ERR_WRITE_FAILED);
  }
  if (reader.failed()) return fail(how.read_error);
  if (!finish(out) || !out.Finish()) return fail(ERR_WRITE_FAILED);
  if (!out.Commit()) return fail(ERR_RENAME_FAILED);
  return 0;
}

// As above, with nothing added after the last line.
template <typename EditLine>
[[nodiscard]] int RewriteFileLines(const char *path, FILE *src, const LineRewrite &how, EditLine edit) {
  return RewriteFileLines(path, src, how, edit, [](FileReplacer &) { return true; });
}

// Writes a file that did not exist yet: content goes through the temporary
// file and the rename like every other change, so a crash never leaves a
// partial file at path. Returns 0, or the error code of the failed step:
// ERR_BAD_PARAMETER (the file cannot be made there), ERR_WRITE_FAILED or
// ERR_RENAME_FAILED.
[[nodiscard]] inline int CreateFileWith(const char *path, std::string_view content) {
  FileReplacer out;
  if (!out.Create(path, -1)) return ERR_BAD_PARAMETER;
  if (!out.Write(content) || !out.Finish()) return ERR_WRITE_FAILED;
  if (!out.Commit()) return ERR_RENAME_FAILED;
  return 0;
}

// What a writer does when opening the file at path failed with open_errno:
// only a file that is not there (ENOENT) is made anew, holding content
// (CreateFileWith); one that exists but could not be opened is left alone
// rather than replaced (ERR_OPEN_FAILED). Returns 0 or the error code.
[[nodiscard]] inline int CreateMissingFile(const char *path, std::string_view content, int open_errno) {
  if (open_errno != ENOENT) return ERR_OPEN_FAILED;
  return CreateFileWith(path, content);
}

}  // namespace tavo

#endif

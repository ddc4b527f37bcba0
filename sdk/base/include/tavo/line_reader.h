// Reading a text file line by line, each line whole whatever its length.
#ifndef TAVO_BASE_LINE_READER_H
#define TAVO_BASE_LINE_READER_H

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>

#include "tavo/owners.h"

namespace tavo {

// Opens path for reading. A directory is refused (null with errno EISDIR),
// so that it is never mistaken for an empty file.
[[nodiscard]] inline FilePtr OpenForReading(const char *path) {
  FilePtr fp(std::fopen(path, "re"), &std::fclose);
  if (!fp) return fp;
  struct stat st;
  if (::fstat(fileno(fp.get()), &st) != 0) return FilePtr(nullptr, &std::fclose);
  if (S_ISDIR(st.st_mode)) {
    fp.reset();
    errno = EISDIR;
  }
  return fp;
}

// Hands out the lines of an open file, each with its line feed (the last
// line may lack one). A line is valid until the next call.
class LineReader {
 public:
  explicit LineReader(FILE *fp) : fp_(fp) {}
  LineReader(const LineReader &) = delete;
  LineReader &operator=(const LineReader &) = delete;
  ~LineReader() { std::free(buf_); }

  // The next line, or false at the end of the file or when reading stopped
  // before it (failed() tells them apart). Only the end-of-file indicator
  // counts as the end: a line that cannot be held in memory leaves neither
  // that nor the error indicator set, and must not pass for the end.
  [[nodiscard]] bool Next(std::string_view *line) {
    ssize_t n = ::getline(&buf_, &cap_, fp_);
    if (n < 0) {
      failed_ = std::ferror(fp_) != 0 || std::feof(fp_) == 0;
      return false;
    }
    *line = std::string_view(buf_, static_cast<std::size_t>(n));
    return true;
  }

  // The current line as a NUL-terminated text (it ends at an embedded NUL).
  [[nodiscard]] const char *c_str() const { return buf_; }

  [[nodiscard]] bool failed() const { return failed_; }

  // Back to the first line; false when the file cannot be re-read.
  [[nodiscard]] bool Rewind() {
    failed_ = false;
    return std::fseek(fp_, 0, SEEK_SET) == 0;
  }

 private:
  FILE *fp_;
  char *buf_ = nullptr;
  std::size_t cap_ = 0;
  bool failed_ = false;
};

}  // namespace tavo

#endif

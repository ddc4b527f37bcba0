// What the harnesses share: the fuzzer's bytes as texts, a private working
// folder inside the build folder, exact-size buffers with canary bytes, and
// a system logger that formats every message (so its arguments are checked)
// and sends none of them anywhere.
#ifndef FUZZ_FUZZ_SUPPORT_H
#define FUZZ_FUZZ_SUPPORT_H

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "tavo/io.h"
#include "tavo/unique_fd.h"

// A broken invariant: the fuzzer keeps the input as a crash.
#define FUZZ_CHECK(cond)                                                                \
  do {                                                                                  \
    if (!(cond)) {                                                                      \
      std::fprintf(stderr, "%s:%d: invariant broken: %s\n", __FILE__, __LINE__, #cond); \
      std::abort();                                                                     \
    }                                                                                   \
  } while (0)

namespace fuzz {

// The input as a text: every NUL byte becomes a line feed, so that the
// parser sees all of it.
inline std::string Text(const uint8_t *data, size_t size) {
  std::string s(reinterpret_cast<const char *>(data), size);
  for (char &c : s)
    if (c == '\0') c = '\n';
  return s;
}

// Takes the input apart: the first byte of each piece is the next field,
// fields end at a NUL byte (the last field runs to the end).
class Fields {
 public:
  Fields(const uint8_t *data, size_t size) : rest_(reinterpret_cast<const char *>(data), size) {}
  // The next NUL-separated field ("" once used up).
  std::string Next() {
    size_t nul = rest_.find('\0');
    std::string field(rest_.substr(0, nul));
    rest_ = nul == std::string_view::npos ? std::string_view() : rest_.substr(nul + 1);
    return field;
  }
  // The next byte (0 once used up).
  uint8_t Byte() {
    if (rest_.empty()) return 0;
    uint8_t b = static_cast<uint8_t>(rest_[0]);
    rest_.remove_prefix(1);
    return b;
  }
  // What is left, NUL bytes included.
  std::string Rest() {
    std::string r(rest_);
    rest_ = {};
    return r;
  }

 private:
  std::string_view rest_;
};

// The harness's own folder, "<build>/fuzz-work/<harness>.<pid>", made on
// first use and removed with its files when the process ends
// (fuzz_support.cpp).
const std::string &WorkDir();

// Removes the plain files in dir (not the folder).
void RemoveFilesIn(const std::string &dir);

inline std::string Path(const char *name) { return WorkDir() + "/" + name; }

// Writes a new file at path. The old one is unlinked rather than truncated:
// the file system flushes a truncated file's blocks when it is closed,
// which would make every run wait for the disk.
inline void WriteFile(const std::string &path, std::string_view bytes) {
  ::unlink(path.c_str());
  const tavo::UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
  if (fd.get() < 0 || !tavo::WriteAll(fd.get(), bytes)) std::abort();
}

// The file's bytes; "\x01<missing>" when it cannot be opened. A read that
// fails half-way stops the run.
inline std::string ReadFile(const std::string &path) {
  const tavo::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return "\x01<missing>";
  std::string out;
  if (!tavo::ReadAll(fd.get(), &out)) std::abort();
  return out;
}

// A heap buffer of exactly size bytes followed by a separate canary block:
// ASan catches a write past the end of the buffer, and Intact() tells
// whether anything reached the canary through an unchecked pointer.
class Exact {
 public:
  explicit Exact(size_t size) : buf_(new char[size == 0 ? 1 : size]), size_(size) {
    std::memset(buf_, 0x5a, size == 0 ? 1 : size);
  }
  ~Exact() { delete[] buf_; }
  Exact(const Exact &) = delete;
  Exact &operator=(const Exact &) = delete;
  char *data() { return buf_; }
  size_t size() const { return size_; }
  // Whether a NUL lies within the buffer.
  bool Terminated() const { return std::memchr(buf_, '\0', size_) != nullptr; }

 private:
  char *buf_;
  size_t size_;
};

// A buffer of cap bytes handed to an API as size `declared` (declared <=
// cap): the bytes from declared to cap are canaries that must stay.
class Canary {
 public:
  Canary(size_t declared, size_t extra = 16) : buf_(declared + extra, '\xa5'), declared_(declared) {}
  char *data() { return buf_.data(); }
  size_t declared() const { return declared_; }
  bool Intact() const {
    for (size_t i = declared_; i < buf_.size(); ++i)
      if (buf_[i] != '\xa5') return false;
    return true;
  }
  bool Terminated() const { return std::memchr(buf_.data(), '\0', declared_) != nullptr; }

 private:
  std::string buf_;
  size_t declared_;
};

}  // namespace fuzz

#endif

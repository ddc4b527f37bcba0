// What the ring-log operations share: opening and locking a ring file, its
// header and walking its records.
#define TAVO_MODULE "log_ring"
#include "tavo/error.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "tavo/io.h"
#include "tavo/log_ring.h"

namespace tavo::logring {

namespace {

constexpr int kOpenRetries = 10;
// The lock is asked for every millisecond for about as long as eleven tries
// a second apart would take, so that a short wait costs a millisecond, and a
// writer that releases the lock and asks again at once leaves the others a
// chance at every release.
constexpr time_t kLockWaitSeconds = 11;
constexpr long kLockPollNs = 1000L * 1000;

}  // namespace

UniqueFd Open(const char *path, int flags, int *code) {
  UniqueFd fd;
  for (int attempt = 0;; ++attempt) {
    fd.reset(::open(path, flags | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (fd) break;
    // A symbolic link at path is never followed, and asking again will not
    // change that.
    if (errno == ELOOP) {
      *code = ERR_ACCESS_DENIED;
      return UniqueFd();
    }
    if (attempt == kOpenRetries) {
      *code = ERR_OPEN_FAILED;
      return UniqueFd();
    }
    ::sleep(1);
  }
  struct stat st;
  if (::fstat(fd.get(), &st) != 0) {
    *code = ERR_OPEN_FAILED;
    return UniqueFd();
  }
  if (!S_ISREG(st.st_mode) || st.st_nlink != 1) {
    *code = ERR_ACCESS_DENIED;
    return UniqueFd();
  }
  // O_NONBLOCK stays set: reads and writes of a regular file never wait.
  return fd;
}

bool Lock(int fd, int operation) {
  const struct timespec pause = {0, kLockPollNs};
  struct timespec now;
  if (::clock_gettime(CLOCK_MONOTONIC, &now) != 0) return false;
  const time_t deadline = now.tv_sec + kLockWaitSeconds;
  for (;;) {
    if (::flock(fd, operation | LOCK_NB) == 0) return true;
    if (errno != EWOULDBLOCK && errno != EINTR) return false;
    if (::clock_gettime(CLOCK_MONOTONIC, &now) != 0 || now.tv_sec >= deadline) return false;
    ::nanosleep(&pause, nullptr);
  }
}

bool StillNamed(const char *path, int fd, struct stat *st) {
  struct stat by_path;
  if (::lstat(path, &by_path) != 0 || ::fstat(fd, st) != 0) return false;
  return by_path.st_dev == st->st_dev && by_path.st_ino == st->st_ino;
}

int ReadAt(int fd, void *buf, std::size_t n, off_t offset) {
  std::size_t done = 0;
  while (done < n) {
    ssize_t got = ::pread(fd, static_cast<char *>(buf) + done, n - done, offset + static_cast<off_t>(done));
    if (got < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (got == 0) return 0;
    done += static_cast<std::size_t>(got);
  }
  return 1;
}

void Put16(unsigned char *p, uint32_t v) {
  p[0] = static_cast<unsigned char>(v >> 8);
  p[1] = static_cast<unsigned char>(v);
}

void Put32(unsigned char *p, uint32_t v) {
  p[0] = static_cast<unsigned char>(v >> 24);
  p[1] = static_cast<unsigned char>(v >> 16);
  p[2] = static_cast<unsigned char>(v >> 8);
  p[3] = static_cast<unsigned char>(v);
}

uint32_t Get16(const unsigned char *p) { return (uint32_t{p[0]} << 8) | p[1]; }

uint32_t Get32(const unsigned char *p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

std::string FreshHeader() {
  unsigned char h[kHeaderSize] = {'T', 'A', 'V', 'O'};
  Put32(h + 8, kHeaderSize);
  Put32(h + 12, kHeaderSize);
  return std::string(reinterpret_cast<const char *>(h), sizeof h);
}

bool StoreField(int fd, off_t at, int32_t value) {
  unsigned char b[4];
  Put32(b, static_cast<uint32_t>(value));
  return tavo::WriteAllAt(fd, std::string_view(reinterpret_cast<const char *>(b), sizeof b), at);
}

namespace {

const unsigned char *Bytes(std::string_view image, int32_t at) {
  return reinterpret_cast<const unsigned char *>(image.data()) + at;
}

// Whether the record at p (length len, already known to lie inside the
// image) has field lengths that add up to its length.
bool RecordWhole(std::string_view image, int32_t p, int32_t len) {
  if (len < kRecordHeaderSize) return false;
  const unsigned char *r = Bytes(image, p);
  uint32_t sum = Get16(r + 8) + Get16(r + 10);
  for (int i = 0; i < 4; ++i) sum += Get16(r + 16 + 2 * i);
  return sum + kRecordHeaderSize == static_cast<uint32_t>(len);
}

// Walks records from p up to limit; with limit < 0, up to the wrap mark or
// the end of the image.
bool Segment(std::string_view image, int32_t p, int32_t limit, std::vector<Span> *out) {
  const auto size = static_cast<int32_t>(image.size());
  for (;;) {
    if (limit >= 0 && p >= limit) return p == limit;
    if (limit < 0 && p == size) return true;
    if (p + kWrapMarkSize > size) return false;
    auto len = static_cast<int32_t>(Get16(Bytes(image, p)));
    if (len == 0) return limit < 0;
    int32_t stop = limit >= 0 ? limit : size;
    if (len > stop - p || !RecordWhole(image, p, len)) return false;
    out->push_back({p, len});
    p += len;
  }
}

}  // namespace

int Parse(std::string_view image, std::vector<Span> *out) {
  out->clear();
  if (image.size() < static_cast<std::size_t>(kHeaderSize) || image.substr(0, 4) != "TAVO" ||
      image.size() > 0x7fffffffU)
    return ERR_BAD_FORMAT;
  const auto size = static_cast<int32_t>(image.size());
  auto start = static_cast<int32_t>(Get32(Bytes(image, 8)));
  auto end = static_cast<int32_t>(Get32(Bytes(image, 12)));
  if (start < kHeaderSize || end < kHeaderSize || start > size || end > size) return ERR_BAD_FORMAT;
  bool ok = start <= end ? Segment(image, start, end, out)
                         : Segment(image, start, -1, out) && Segment(image, kHeaderSize, end, out);
  if (!ok) {
    out->clear();
    return ERR_BAD_FORMAT;
  }
  return 0;
}

}  // namespace tavo::logring

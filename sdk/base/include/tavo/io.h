// Whole reads and writes on a descriptor: a short transfer is continued, an
// interrupted one retried, and any other stop is a failure (never taken for
// the end of the data).
#ifndef TAVO_BASE_IO_H
#define TAVO_BASE_IO_H

#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <new>
#include <string>
#include <string_view>

namespace tavo {

// Writes all of data at the descriptor's position. False (errno set) on an
// error or a write that makes no progress.
[[nodiscard]] inline bool WriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = EIO;
      return false;
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Writes all of len bytes.
[[nodiscard]] inline bool WriteAll(int fd, const void *data, std::size_t len) {
  return WriteAll(fd, std::string_view(static_cast<const char *>(data), len));
}

// Writes all of data at offset (the descriptor's position is not used).
[[nodiscard]] inline bool WriteAllAt(int fd, std::string_view data, off_t offset) {
  std::size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::pwrite(fd, data.data() + done, data.size() - done, offset + static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = EIO;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// Appends everything up to the end of the file to *out, reading at most
// limit bytes in all. False (errno set) on a read error, on failing to grow
// *out, or when the file holds more than limit bytes (errno EFBIG).
[[nodiscard]] inline bool ReadAll(int fd, std::string *out,
                                  std::size_t limit = static_cast<std::size_t>(-1)) {
  char buf[8192];
  std::size_t total = 0;
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n == 0) return true;
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    total += static_cast<std::size_t>(n);
    if (total > limit) {
      errno = EFBIG;
      return false;
    }
    try {
      out->append(buf, static_cast<std::size_t>(n));
    } catch (const std::bad_alloc &) {
      errno = ENOMEM;
      return false;
    }
  }
}

}  // namespace tavo

#endif

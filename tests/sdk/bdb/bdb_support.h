// Helpers shared by the record store's tests: owners for a handle and a
// caller buffer, and byte-string forms of records.
#ifndef TESTS_SDK_BDB_BDB_SUPPORT_H
#define TESTS_SDK_BDB_BDB_SUPPORT_H

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "support/files.h"
#include "tavosdk/bdb.h"

namespace tavo::testing {

struct HandleCloser {
  void operator()(TAVOBDB *db) const { (void)TAVOBDbClose(db); }
};
using Handle = std::unique_ptr<TAVOBDB, HandleCloser>;

inline Handle OpenStore(const std::string &path, int flags, int allow_dup = 0) {
  return Handle(TAVOBDbOpen(path.c_str(), flags, allow_dup));
}

// A caller buffer as the store's reads take it.
struct Buffer {
  void *data = nullptr;
  uint32_t cap = 0;
  Buffer() = default;
  Buffer(const Buffer &) = delete;
  Buffer &operator=(const Buffer &) = delete;
  ~Buffer() { std::free(data); }
  // The bytes of the last read (cap holds their count).
  std::string str() const {
    return data == nullptr ? std::string() : std::string(static_cast<char *>(data), cap);
  }
  void Set(std::string_view bytes) {
    std::free(data);
    data = std::malloc(bytes.size());
    std::memcpy(data, bytes.data(), bytes.size());
    cap = static_cast<uint32_t>(bytes.size());
  }
};

inline int Put(TAVOBDB *db, std::string_view key, std::string_view value) {
  return TAVOBDbSet(db, key.data(), static_cast<uint32_t>(key.size()), value.data(),
                    static_cast<uint32_t>(value.size()));
}

inline int Fetch(TAVOBDB *db, std::string_view key, Buffer *out) {
  return TAVOBDbGet(db, key.data(), static_cast<uint32_t>(key.size()), &out->data, &out->cap);
}

// A name key as the account layers store it: the name and its NUL.
inline std::string NameKey(std::string_view name) { return std::string(name) + '\0'; }

// The 4 bytes of a bookkeeping integer in the host's byte order.
inline std::string HostInt(int32_t v) {
  std::string s(4, '\0');
  std::memcpy(s.data(), &v, 4);
  return s;
}

// What standard error received while fn ran (kept in the file log).
inline std::string StderrOf(const std::string &log, const std::function<void()> &fn) {
  std::fflush(stderr);
  const int saved = dup(2);
  const int fd = open(log.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (saved < 0 || fd < 0 || dup2(fd, 2) < 0) return "(standard error could not be captured)";
  close(fd);
  fn();
  std::fflush(stderr);
  dup2(saved, 2);
  close(saved);
  return ReadFile(log);
}

}  // namespace tavo::testing

#endif

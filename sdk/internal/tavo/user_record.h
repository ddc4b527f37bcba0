// What the user record operations share: splitting stored lines into their
// fields, reading their numbers, and owners of a user block and of an open
// user database.
#ifndef TAVO_INTERNAL_USER_RECORD_H
#define TAVO_INTERNAL_USER_RECORD_H

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "tavo/owners.h"
#include "tavosdk/account.h"

namespace tavo {

// The fields of a line cut at every sep: n separators give n + 1 fields.
[[nodiscard]] inline std::vector<std::string_view> SplitFields(std::string_view line, char sep = ':') {
  std::vector<std::string_view> fields;
  std::size_t start = 0;
  for (;;) {
    const std::size_t at = line.find(sep, start);
    if (at == std::string_view::npos) {
      fields.push_back(line.substr(start));
      return fields;
    }
    fields.push_back(line.substr(start, at - start));
    start = at + 1;
  }
}

// A decimal 32-bit number, optionally negative, with nothing else in the
// field. False for an empty field, other characters or a value out of range.
[[nodiscard]] inline bool ParseInt32(std::string_view field, int32_t *value) {
  std::size_t i = field.size() > 0 && field[0] == '-' ? 1 : 0;
  if (i == field.size() || field.size() - i > 10) return false;
  int64_t n = 0;
  for (; i < field.size(); ++i) {
    if (field[i] < '0' || field[i] > '9') return false;
    n = n * 10 + (field[i] - '0');
  }
  if (field[0] == '-') n = -n;
  if (n < std::numeric_limits<int32_t>::min() || n > std::numeric_limits<int32_t>::max()) return false;
  *value = static_cast<int32_t>(n);
  return true;
}

// The size of a buffer for one hash field of a Samba password record: 32
// hex characters and the terminating NUL.
inline constexpr std::size_t kSmbHashSize = 33;

// The LM and NT hash fields (the third and fourth) of a Samba password
// record (name:uid:lm:nt:flags:LCT-time:) of exactly seven fields, each
// copied NUL-terminated into a buffer of kSmbHashSize bytes (cut to 32
// characters). False for a record of another number of fields (nothing
// copied).
[[nodiscard]] inline bool SmbRecordHashes(std::string_view record, char *lm, char *nt) {
  const std::vector<std::string_view> f = SplitFields(record);
  if (f.size() != 7) return false;
  const auto copy = [](std::string_view field, char *out) {
    const std::size_t n = field.size() < kSmbHashSize - 1 ? field.size() : kSmbHashSize - 1;
    std::memcpy(out, field.data(), n);
    out[n] = '\0';
  };
  copy(f[2], lm);
  copy(f[3], nt);
  return true;
}

// A user block from the library (TAVOUserAlloc), released with free.
using UserPtr = MallocPtr<TAVOUSER>;

// An open user database, closed with TAVOUserDBClose.
struct UserDbCloser {
  void operator()(TAVOUSERDB *db) const { TAVOUserDBClose(db); }
};
using UserDbPtr = std::unique_ptr<TAVOUSERDB, UserDbCloser>;

}  // namespace tavo

#endif

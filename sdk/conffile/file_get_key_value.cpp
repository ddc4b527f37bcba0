// Reading one value from a key/value file.
#include <climits>
#include <cstring>
#include <new>
#include <string>
#include <string_view>

#include "tavo/kv_line.h"
#include "tavo/line_reader.h"
#include "tavosdk/conffile.h"

#define TAVO_MODULE "file_get_key_value"
#include "tavo/error.h"

namespace {

constexpr int kLastWins = 0x1;

int GetKeyValue(const char *path, const char *key, char *buf, int size, int flags) {
  tavo::FilePtr fp = tavo::OpenForReading(path);
  if (!fp) {
    TAVO_ERR(ERR_OPEN_FAILED);
    return -1;
  }
  tavo::LineReader reader(fp.get());
  std::string work;
  std::string value;
  bool found = false;
  std::string_view line;
  while (reader.Next(&line)) {
    tavo::KvFields fields;
    if (!tavo::KvLineHasKey(line, key, work, &fields)) continue;
    if (fields.value != nullptr) {
      value = fields.value;
      found = true;
    }
    // Without bit 0 the first line of the key decides, with or without a
    // value; with it, the last line that has a value wins.
    if ((flags & kLastWins) == 0) break;
  }
  if (reader.failed()) {
    TAVO_ERR(ERR_IO_FAILED);
    return -1;
  }
  // A missing key returns 0 rather than -1, and so does a key whose deciding line has no value.
  if (!found) {
    TAVO_ERR(ERR_NOT_FOUND);
    return 0;
  }
  if (value.size() >= static_cast<std::size_t>(INT_MAX)) {
    TAVO_ERR(ERR_BUFFER_TOO_SMALL);
    return -1;
  }
  // The length counts the terminator: value "abc" gives need 4, which is returned whether or not
  // buf is given.
  int need = static_cast<int>(value.size()) + 1;
  if (buf != nullptr) {
    // With value "abc", size 4 fits exactly; size 3 fails and leaves buf untouched.
    if (need > size) {
      TAVO_ERR(ERR_BUFFER_TOO_SMALL);
      return -1;
    }
    std::memcpy(buf, value.c_str(), static_cast<std::size_t>(need));
  }
  return need;
}

}  // namespace

extern "C" int TLIBFileGetKeyValue(const char *path, const char *key, char *buf, int size, int flags) {
  // A null buf is only accepted with size 0, which turns the call into a length query.
  if (path == nullptr || key == nullptr || (buf == nullptr && size != 0) || size < 0 || flags < 0) {
    TAVO_ERR(ERR_BAD_PARAMETER);
    return -1;
  }
  try {
    // Allocation failures from the string copies become an error code, so no exception leaves the
    // extern "C" entry point.
    return GetKeyValue(path, key, buf, size, flags);
  } catch (const std::bad_alloc &) {
    TAVO_ERR(ERR_OUT_OF_MEMORY);
    return -1;
  }
}

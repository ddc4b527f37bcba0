// Reading one key of a key/value settings file ("key=value" lines).
#ifndef UPDATER_READ_KEY_H
#define UPDATER_READ_KEY_H

#include <cstddef>

namespace updt {

// What a value too long for the caller's buffer counts as.
enum class TooLongValue {
  kMissing,  // the key is taken as missing
  kEmpty,    // the key is taken as set, with an empty value
};

// Reads the value of key in the file at path into buf (size bytes, filled
// with zeros first, NUL-terminated). True when the key carries a value that
// fits; a value that does not fit counts as too_long says. A missing key,
// file or read error gives false with buf empty.
[[nodiscard]] bool ReadKey(const char *path, const char *key, char *buf, std::size_t size,
                           TooLongValue too_long = TooLongValue::kMissing);

template <std::size_t N>
[[nodiscard]] bool ReadKey(const char *path, const char *key, char (&buf)[N],
                           TooLongValue too_long = TooLongValue::kMissing) {
  return ReadKey(path, key, buf, N, too_long);
}

}  // namespace updt

#endif

// Replacing the first occurrence of a substring, into a buffer or in place.
#include <cstring>

#include "tavosdk/strutil.h"

#define TAVO_MODULE "string_replace"
#include "tavo/error.h"

extern "C" int TLIBStrReplace(char *text, const char *old_str, const char *new_str, char *output,
                              size_t size) {
  if (text == nullptr || old_str == nullptr || new_str == nullptr) {
    TAVO_ERR(ERR_BAD_PARAMETER);
    return -1;
  }
  const size_t text_len = std::strlen(text);
  const size_t old_len = std::strlen(old_str);
  const size_t new_len = std::strlen(new_str);
  // The result with its terminator, text_len - old_len + new_len + 1 bytes,
  // must fit: checked whether or not old_str occurs.
  const size_t grown = text_len + new_len + 1;
  if (grown > old_len && grown - old_len > size) {
    TAVO_ERR(ERR_BUFFER_TOO_SMALL);
    return -1;
  }
  const char *found = std::strstr(text, old_str);
  if (found == nullptr) return 0;

  const size_t at = static_cast<size_t>(found - text);
  const size_t rest = text_len - at - old_len;
  char *dst = output != nullptr ? output : text;
  // The tail first, so that writing in place never overwrites unread bytes.
  std::memmove(dst + at + new_len, text + at + old_len, rest + 1);
  std::memmove(dst + at, new_str, new_len);
  if (dst != text) std::memcpy(dst, text, at);
  return 1;
}

// Upper-casing of UTF-8 text into a caller's buffer of fixed size.
#include <cstring>

#include "tavo/unicode_text.h"
#include "tavosdk/unicode.h"

// Upper-cases UTF-8 text by converting it to UTF-16, upper-casing that for the current locale and
// converting it back into a scratch buffer. The result is copied out only when it fits with room
// to spare. The byte length of the result is returned whether it was copied or not, so a size of 0
// only asks for the length.
#define TAVO_MODULE "unicode_utf8str_upper"
#include "tavo/error.h"

extern "C" {

int TLIBUnicodeUTF8StrUpper(const char *text, char *out, int size) {
  if (text == nullptr || size < 0 || (out == nullptr && size > 0)) {
    TAVO_ERR(ERR_BAD_PARAMETER);
    return -1;
  }
  std::size_t n = std::strlen(text);
  if (n == 0) {
    if (size > 0) out[0] = '\0';
    return 0;
  }

  tavo::Utf16Text utf16;
  if (int rc = tavo::Utf8ToUtf16(text, n, utf16); rc != 0) {
    TAVO_ERR(rc);
    return -1;
  }
  const char *locale = nullptr;
  if (TLIBUnicodeGetLocale(nullptr, &locale) != 1) return -1;
  tavo::Utf16Text upper;
  if (int rc = tavo::UpperUtf16(utf16, locale, upper); rc != 0) {
    TAVO_ERR(rc);
    return -1;
  }

  tavo::ScratchBuffer<char, 768> utf8;
  // The buffer holds six units for each upper-cased UTF-16 unit. If it is still too short,
  // u_strToUTF8 fails below and the function returns -1.
  if (!utf8.Reserve(tavo::BufferUnits(static_cast<std::size_t>(upper.len), 6))) {
    TAVO_ERR(ERR_OUT_OF_MEMORY);
    return -1;
  }
  int32_t len = 0;
  UErrorCode ec = U_ZERO_ERROR;
  u_strToUTF8(utf8.data(), utf8.capacity(), &len, upper.units.data(), upper.len, &ec);
  if (U_FAILURE(ec)) {
    TAVO_ERR(ERR_FAILED);
    return -1;
  }

  if (size > 0) {
    // With len 5, a size of 6 receives the 6 bytes. A size of 5 receives an empty string but still
    // gets 5 back.
    if (len < size) {
      std::memcpy(out, utf8.data(), static_cast<std::size_t>(len) + 1);
    } else {
      out[0] = '\0';
    }
  }
  return len;
}

}  // extern "C"

// Upper-casing of UTF-16 text into a caller's heap block that grows to fit.
#include <cstdlib>

#include "tavo/unicode_text.h"
#include "tavosdk/unicode.h"

#define TAVO_MODULE "unicode_utf16str_upper"
#include "tavo/error.h"

namespace {

// ICU succeeds without a terminator when the result fills the buffer
// exactly; that counts as not fitting here, so the result is always a string.
bool Fits(UErrorCode ec) { return U_SUCCESS(ec) && ec != U_STRING_NOT_TERMINATED_WARNING; }

}  // namespace

extern "C" {

int TLIBUnicodeUTF16StrUpper(const UChar *text, UChar **buf, int capacity) {
  if (text == nullptr || buf == nullptr || *buf == nullptr || capacity <= 0) {
    TAVO_ERR(ERR_BAD_PARAMETER);
    return -1;
  }
  const char *locale = nullptr;
  if (TLIBUnicodeGetLocale(nullptr, &locale) != 1) return -1;

  UErrorCode ec = U_ZERO_ERROR;
  int32_t len = u_strToUpper(*buf, capacity, text, -1, locale, &ec);
  if (Fits(ec)) return len;
  bool too_small = ec == U_BUFFER_OVERFLOW_ERROR || ec == U_STRING_NOT_TERMINATED_WARNING;
  if (!too_small || len < capacity || len >= INT32_MAX) {
    TAVO_ERR(ERR_FAILED);
    return -1;
  }

  int32_t grown_cap = len + 1;
  auto *grown = static_cast<UChar *>(std::realloc(*buf, sizeof(UChar) * static_cast<size_t>(grown_cap)));
  if (grown == nullptr) {
    TAVO_ERR(ERR_OUT_OF_MEMORY);
    return -1;
  }
  *buf = grown;
  ec = U_ZERO_ERROR;
  len = u_strToUpper(grown, grown_cap, text, -1, locale, &ec);
  if (!Fits(ec)) {
    TAVO_ERR(ERR_FAILED);
    return -1;
  }
  return len;
}

}  // extern "C"

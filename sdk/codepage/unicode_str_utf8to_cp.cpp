// Conversion of UTF-8 text into a code page, into a caller's buffer of
// fixed size.
#include <unicode/ucnv.h>

#include <cstring>

#include "tavo/unicode_text.h"
#include "tavosdk/codepage.h"

#define TAVO_MODULE "unicode_str_utf8to_cp"
#include "tavo/error.h"

namespace {

// Copies the len bytes of text and a terminator to out when they fit in
// size, else empties out (size > 0); size 0 writes nothing.
void Deliver(const char *text, int32_t len, char *out, int size) {
  if (size <= 0) return;
  if (len < size) {
    std::memcpy(out, text, static_cast<std::size_t>(len));
    out[len] = '\0';
  } else {
    out[0] = '\0';
  }
}

}  // namespace

extern "C" {

int TLIBUnicodeStrUTF8ToCP(int index, const char *text, char *out, int size) {
  if (text == nullptr || size < 0 || (out == nullptr && size > 0)) {
    TAVO_ERR(ERR_BAD_PARAMETER);
    return -1;
  }
  std::size_t n = std::strlen(text);
  if (index == CODEPAGE_INDEX_UTF8) {
    if (n >= INT32_MAX) {
      TAVO_ERR(ERR_FAILED);
      return -1;
    }
    Deliver(text, static_cast<int32_t>(n), out, size);
    return static_cast<int>(n);
  }

  UConverter *cnv = TLIBUnicodeOpenConvertor(index);
  if (cnv == nullptr) return -1;
  tavo::Utf16Text utf16;
  if (int rc = tavo::Utf8ToUtf16(text, n, utf16); rc != 0) {
    TAVO_ERR(rc);
    return -1;
  }

  // Room for the worst case: the longest character of the code page for
  // every UTF-16 unit, and a terminator.
  tavo::ScratchBuffer<char, 1024> bytes;
  if (!bytes.Reserve(tavo::BufferUnits(static_cast<std::size_t>(utf16.len),
                                       static_cast<std::size_t>(ucnv_getMaxCharSize(cnv))))) {
    TAVO_ERR(ERR_OUT_OF_MEMORY);
    return -1;
  }
  UErrorCode ec = U_ZERO_ERROR;
  int32_t len = ucnv_fromUChars(cnv, bytes.data(), bytes.capacity(), utf16.units.data(), utf16.len, &ec);
  if (U_FAILURE(ec)) {
    TAVO_ERR(ERR_FAILED);
    return -1;
  }
  Deliver(bytes.data(), len, out, size);
  return len;
}

}  // extern "C"

// Number of characters (code points) in a UTF-8 text.
#include <cstring>

#include "tavo/unicode_text.h"
#include "tavosdk/unicode.h"

#define TAVO_MODULE "unicode_utf8str_count_char"
#include "tavo/error.h"

extern "C" {

int TLIBUnicodeUTF8StrCountChar(const char *text) {
  if (text == nullptr) {
    TAVO_ERR(ERR_BAD_PARAMETER);
    return -1;
  }
  tavo::Utf16Text utf16;
  if (int rc = tavo::Utf8ToUtf16(text, std::strlen(text), utf16); rc != 0) {
    TAVO_ERR(rc);
    return -1;
  }
  return u_countChar32(utf16.units.data(), utf16.len);
}

}  // extern "C"

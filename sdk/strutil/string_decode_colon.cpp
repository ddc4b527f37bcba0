// Undoing the colon escape of a colon-separated file's field.
#include <cstring>

#include "tavosdk/strutil.h"

#define TAVO_MODULE "string_decode_colon"
#include "tavo/error.h"

extern "C" int TLIBStrDecodeColon(const char *text, char *output, size_t size) {
  if (text == nullptr || output == nullptr || output == text) {
    TAVO_ERR(ERR_BAD_PARAMETER);
    return -1;
  }
  if (std::strlen(text) >= size) {
    TAVO_ERR(ERR_BUFFER_TOO_SMALL);
    return -1;
  }
  char *out = output;
  for (const char *p = text; *p != '\0'; ++p) {
    if (*p != ';') {
      *out++ = *p;
    } else if (p[1] == ',') {
      *out++ = ':';
      ++p;
    } else if (p[1] == ';') {
      *out++ = ';';
      ++p;
    } else {
      break;  // not an escape this encoding makes: the text ends here
    }
  }
  *out = '\0';
  return static_cast<int>(out - output);
}

// Escaping colons (and the escape character itself) so that a text can be a
// field of a colon-separated file.
#include <cstring>

#include "tavosdk/strutil.h"

#define TAVO_MODULE "string_encode_colon"
#include "tavo/error.h"

extern "C" int TLIBStrEncodeColon(const char *text, char *output, size_t size) {
  if (text == nullptr || output == nullptr || output == text) {
    TAVO_ERR(ERR_BAD_PARAMETER);
    return -1;
  }
  size_t encoded_len = 0;
  for (const char *p = text; *p != '\0'; ++p) encoded_len += (*p == ':' || *p == ';') ? 2 : 1;
  if (encoded_len >= size) {
    TAVO_ERR(ERR_BUFFER_TOO_SMALL);
    return -1;
  }
  char *out = output;
  for (const char *p = text; *p != '\0'; ++p) {
    if (*p == ':') {
      *out++ = ';';
      *out++ = ',';
    } else if (*p == ';') {
      *out++ = ';';
      *out++ = ';';
    } else {
      *out++ = *p;
    }
  }
  *out = '\0';
  return static_cast<int>(encoded_len);
}

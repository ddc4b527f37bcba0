// Walking the non-empty tokens of a text, cutting it in place.
#include <cstring>

#include "tavosdk/strutil.h"

extern "C" char *TLIBStrSepNext(char **cursor, const char *delims) {
  if (cursor == nullptr || delims == nullptr) return nullptr;
  // strsep gives null once *cursor is null, which also covers a null text.
  while (char *token = strsep(cursor, delims)) {
    if (*token != '\0') return token;
  }
  return nullptr;
}

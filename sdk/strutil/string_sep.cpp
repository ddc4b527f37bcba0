// Splitting a text into a list at every delimiter, empty tokens included.
#include <cstdlib>
#include <cstring>
#include <memory>

#include "tavosdk/strutil.h"

#define TAVO_MODULE "string_sep"
#include "tavo/error.h"

extern "C" int TLIBStrSep(const char *text, const char *delims, TLIBSZLIST **plist) {
  if (text == nullptr || delims == nullptr || plist == nullptr || *plist == nullptr) {
    TAVO_ERR(ERR_BAD_PARAMETER);
    return -1;
  }
  std::unique_ptr<char, decltype(&std::free)> copy(strdup(text), &std::free);
  if (!copy) {
    TAVO_ERR(ERR_OUT_OF_MEMORY);
    return -1;
  }
  int pushed = 0;
  char *cursor = copy.get();
  while (const char *token = strsep(&cursor, delims)) {
    if (TLIBSzListPush(plist, token) < 0) return -1;
    ++pushed;
  }
  return pushed;
}

// Splitting a text into a list at every delimiter, empty tokens included.
#include <cstring>

#include "tavosdk/strutil.h"

#define TAVO_MODULE "string_sep"
#include "tavo/error.h"
#include "tavo/split_list.h"

extern "C" int TLIBStrSep(const char *text, const char *delims, TLIBSZLIST **plist) {
  return tavo::SplitIntoList(text, delims, plist,
                             [](char **cursor, const char *d) { return strsep(cursor, d); });
}

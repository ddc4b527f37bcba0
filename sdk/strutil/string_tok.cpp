// Splitting a text into a list of its non-empty tokens.
#include "tavosdk/strutil.h"

#define TAVO_MODULE "string_tok"
#include "tavo/error.h"
#include "tavo/split_list.h"

extern "C" int TLIBStrTok(const char *text, const char *delims, TLIBSZLIST **plist) {
  return tavo::SplitIntoList(text, delims, plist, TLIBStrSepNext);
}

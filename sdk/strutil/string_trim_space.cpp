// Trimming of configuration values: white space at both ends, then one pair
// of surrounding double quotes.
#include <cstring>

#include "tavosdk/strutil.h"

#define TAVO_MODULE "string_trim_space"
#include "tavo/error.h"

namespace {

bool IsWhite(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

}  // namespace

extern "C" int TLIBStrTrimSpace(char *text, char *output) {
  if (text == nullptr) {
    TAVO_ERR(ERR_BAD_PARAMETER);
    return -1;
  }
  size_t begin = 0;
  size_t end = std::strlen(text);
  while (begin < end && IsWhite(text[begin])) ++begin;
  while (end > begin && IsWhite(text[end - 1])) --end;
  if (end - begin > 1 && text[begin] == '"' && text[end - 1] == '"') {
    ++begin;
    --end;
  }
  char *dst = output != nullptr ? output : text;
  std::memmove(dst, text + begin, end - begin);  // output may be text itself
  dst[end - begin] = '\0';
  return static_cast<int>(end - begin);
}

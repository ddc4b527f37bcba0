// Matching one line of a line file against a pattern.
#include <cstring>
#include <new>
#include <string>
#include <string_view>

#include "tavo/kv_line.h"
#include "tavosdk/conffile.h"
#include "tavosdk/unicode.h"

#define TAVO_MODULE "file_line_match"
#include "tavo/error.h"

namespace {

// The Unicode upper-case form of text into *upper; false when it cannot be
// made (the converter has recorded why).
bool UpperCase(const char *text, std::string *upper) {
  // A first guess that holds nearly every text; the exact size otherwise.
  upper->resize(std::strlen(text) * 3 + 16);
  int len = TLIBUnicodeUTF8StrUpper(text, upper->data(), static_cast<int>(upper->size()));
  if (len < 0) return false;
  if (static_cast<std::size_t>(len) >= upper->size()) {
    upper->resize(static_cast<std::size_t>(len) + 1);
    len = TLIBUnicodeUTF8StrUpper(text, upper->data(), static_cast<int>(upper->size()));
    if (len < 0 || static_cast<std::size_t>(len) >= upper->size()) return false;
  }
  upper->resize(static_cast<std::size_t>(len));
  return true;
}

bool Matches(std::string_view line, std::string_view pattern, int flags) {
  if ((flags & LINE_MATCH_PREFIX) != 0) return line.starts_with(pattern);
  if ((flags & LINE_MATCH_SUFFIX) != 0) return line.substr(0, line.find('\n')).ends_with(pattern);
  return line.find(pattern) != std::string_view::npos;
}

}  // namespace

extern "C" int TLIBFileLineMatch(const char *line, const char *pattern, int flags) {
  if (line == nullptr || pattern == nullptr || flags < 0 || tavo::IsCommentLine(line)) return 0;
  if ((flags & LINE_MATCH_NOCASE) == 0) return Matches(line, pattern, flags) ? 1 : 0;
  try {
    std::string upper_line;
    std::string upper_pattern;
    if (!UpperCase(line, &upper_line) || !UpperCase(pattern, &upper_pattern)) return 0;
    return Matches(upper_line, upper_pattern, flags) ? 1 : 0;
  } catch (const std::bad_alloc &) {
    TAVO_ERR(ERR_OUT_OF_MEMORY);
    return 0;
  }
}

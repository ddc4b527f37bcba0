// Recognising the section header lines of ini-style files.
#include <cstring>

#include "tavosdk/conffile.h"

#define TAVO_MODULE "file_match_section"
#include "tavo/error.h"

namespace {

bool IsWhite(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

}  // namespace

extern "C" int TLIBFileMatchSection(const char *line, int length, const char *name) {
  if (line == nullptr || name == nullptr) {
    TAVO_ERR(ERR_BAD_PARAMETER);
    return -1;
  }
  // The comparison stops at the line's terminator, so the header is never
  // read past the end of a shorter line.
  std::size_t n = std::strlen(name);
  if (line[0] != '[' || std::strncmp(line + 1, name, n) != 0 || line[n + 1] != ']') return 0;
  for (long i = static_cast<long>(n) + 2; i < length; ++i) {
    if (!IsWhite(line[i])) return 0;
  }
  return 1;
}

extern "C" int TLIBFileIsSectionLine(const char *line, int length) {
  if (line == nullptr || length <= 0 || line[0] != '[') return 0;
  int last = length - 1;
  while (last > 0 && IsWhite(line[last])) --last;
  return last > 0 && line[last] == ']' ? 1 : 0;
}

// Fetching the line of a line file that matches a pattern.
#include <climits>
#include <cstring>
#include <string_view>

#include "tavo/line_reader.h"
#include "tavosdk/conffile.h"

#define TAVO_MODULE "file_get_line"
#include "tavo/error.h"

namespace {

// Returns the matched line's length without its trailing line feed, plus one for the terminator;
// returns 0 when no line matches and -1 on error. Without LINE_MATCH_LAST the first match ends the
// loop, and with it the last match wins.
int GetLine(const char *path, const char *pattern, char *buf, int size, int flags) {
  tavo::FilePtr fp = tavo::OpenForReading(path);
  if (!fp) {
    TAVO_ERR(ERR_OPEN_FAILED);
    return -1;
  }
  tavo::LineReader reader(fp.get());
  std::size_t need = 0;
  std::string_view line;
  while (reader.Next(&line)) {
    if (TLIBFileLineMatch(reader.c_str(), pattern, flags) == 0) continue;
    // The buffer is cleared for every match, which supplies the terminator and leaves no bytes of
    // an earlier, longer match.
    std::memset(buf, 0, static_cast<std::size_t>(size));
    std::size_t len = std::strlen(reader.c_str());
    if (len > 0 && reader.c_str()[len - 1] == '\n') --len;
    need = len + 1;
    // A line too long is not copied, but need still records it: "abc\n" with size 3 gives len 3
    // and need 4, so nothing is copied and the check below fails.
    if (need <= static_cast<std::size_t>(size)) std::memcpy(buf, reader.c_str(), len);
    if ((flags & LINE_MATCH_LAST) == 0) break;
  }
  if (reader.failed()) {
    TAVO_ERR(ERR_IO_FAILED);
    return -1;
  }
  if (need > static_cast<std::size_t>(size)) {
    TAVO_ERR(ERR_BUFFER_TOO_SMALL);
    return -1;
  }
  // Any match sets need to at least 1, so 0 here means nothing matched.
  if (need == 0) {
    TAVO_ERR(ERR_NOT_FOUND);
    return 0;
  }
  return static_cast<int>(need);
}

}  // namespace

extern "C" int TLIBFileGetLine(const char *path, const char *pattern, char *buf, int size, int flags) {
  if (path == nullptr || pattern == nullptr || buf == nullptr || size <= 0 || flags < 0) {
    TAVO_ERR(ERR_BAD_PARAMETER);
    return -1;
  }
  return GetLine(path, pattern, buf, size, flags);
}

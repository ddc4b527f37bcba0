// Replacing a substring throughout a line file.
#include <climits>
#include <cstring>
#include <new>
#include <string_view>

#include "tavo/kv_line.h"
#include "tavo/line_reader.h"
#include "tavo/replace_file.h"
#include "tavosdk/conffile.h"

#define TAVO_MODULE "file_replace_sub_str"
#include "tavo/error.h"

namespace {

// This operation forms its temporary name in a smaller buffer.
constexpr std::size_t kShortTempNameSize = 256;

int ReplaceSubStr(const char *path, std::string_view old_text, std::string_view new_text) {
  tavo::FilePtr src = tavo::OpenForReading(path);
  if (!src) {
    TAVO_ERR(ERR_OPEN_FAILED);
    return -1;
  }
  long count = 0;
  auto edit_line = [&](std::string_view line, tavo::FileReplacer &out) {
    // Search on in the line as read, right after each occurrence: the
    // inserted text is never searched and occurrences do not overlap.
    for (std::size_t at; (at = line.find(old_text)) != std::string_view::npos;) {
      if (!out.Write(line.substr(0, at)) || !out.Write(new_text)) return false;
      ++count;
      line.remove_prefix(at + old_text.size());
    }
    return out.Write(line);
  };
  // A failed replacement takes its temporary file away again.
  const tavo::LineRewrite how{ERR_IO_FAILED, true};
  if (int code = tavo::RewriteFileLines(path, src.get(), how, edit_line); code != 0) {
    TAVO_ERR(code);
    return -1;
  }
  return count > INT_MAX ? INT_MAX : static_cast<int>(count);
}

}  // namespace

extern "C" int TLIBFileReplaceSubStr(const char *path, const char *old_text, const char *new_text) {
  if (path == nullptr || old_text == nullptr || new_text == nullptr || *old_text == '\0' ||
      tavo::HasLineBreak(old_text) || tavo::HasLineBreak(new_text) ||
      !tavo::TempNameFits(path, kShortTempNameSize)) {
    TAVO_ERR(ERR_BAD_PARAMETER);
    return -1;
  }
  try {
    return ReplaceSubStr(path, old_text, new_text);
  } catch (const std::bad_alloc &) {
    TAVO_ERR(ERR_OUT_OF_MEMORY);
    return -1;
  }
}

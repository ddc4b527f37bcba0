// Line-numbered edits of a line file: find the line that matches a pattern,
// then rewrite the file with one line inserted, replaced or left out.
#ifndef TAVO_INTERNAL_LINE_EDIT_H
#define TAVO_INTERNAL_LINE_EDIT_H

#include <cstdio>
#include <string_view>

#include "tavo/line_reader.h"
#include "tavo/replace_file.h"
#include "tavosdk/base.h"
#include "tavosdk/conffile.h"

namespace tavo {

// Number (from 1) of the first matching line, or of the last one with
// LINE_MATCH_LAST; 0 when none matches, -1 on a read error.
[[nodiscard]] inline long FindMatchingLine(LineReader &reader, const char *pattern, int flags) {
  long number = 0;
  long found = 0;
  std::string_view line;
  while (reader.Next(&line)) {
    ++number;
    if (TLIBFileLineMatch(reader.c_str(), pattern, flags) == 0) continue;
    found = number;
    if ((flags & LINE_MATCH_LAST) == 0) break;
  }
  return reader.failed() ? -1 : found;
}

enum class LineEdit {
  kInsertBefore,  // text goes before line target (at the end when the file is shorter)
  kReplace,       // line target becomes text
  kDelete,        // line target is left out
};

// Rewrites path from the open file src (read from its start) through the
// temporary file, changing line target as edit says; text is a whole line
// with its line feed. Returns 0, or the error code of the failed step
// (ERR_OPEN_FAILED, ERR_IO_FAILED, ERR_WRITE_FAILED, ERR_RENAME_FAILED), when
// the path is untouched.
[[nodiscard]] inline int RewriteLines(const char *path, FILE *src, long target, LineEdit edit,
                                      std::string_view text) {
  if (std::fseek(src, 0, SEEK_SET) != 0) return ERR_IO_FAILED;
  long number = 0;
  auto edit_line = [&](std::string_view line, FileReplacer &out) {
    if (++number == target) {
      if (edit != LineEdit::kDelete && !out.Write(text)) return false;
      if (edit != LineEdit::kInsertBefore) return true;
    }
    return out.Write(line);
  };
  auto after_last = [&](FileReplacer &out) {
    if (edit != LineEdit::kInsertBefore || target <= number) return true;
    // After the last line, which may lack its line feed.
    return (out.AtLineStart() || out.Write("\n")) && out.Write(text);
  };
  return RewriteFileLines(path, src, LineRewrite{}, edit_line, after_last);
}

}  // namespace tavo

#endif

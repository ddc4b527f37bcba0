// Replacing or deleting the line of a line file that matches a pattern.
#include <cerrno>
#include <cstring>
#include <new>
#include <string>

#include "tavo/kv_line.h"
#include "tavo/line_edit.h"
#include "tavo/line_reader.h"
#include "tavo/replace_file.h"
#include "tavo/syslog.h"
#include "tavosdk/conffile.h"

#define TAVO_MODULE "file_set_line"
#include "tavo/error.h"

namespace {

// Returns 1 when the file was edited or made, 0 when no line matched, and -1 on any error.
int SetLine(const char *path, const char *pattern, const char *line, int flags) {
  // The new line gets its line feed here; a null line leaves text empty and means the matching
  // line is deleted.
  const std::string text = line != nullptr ? std::string(line) + "\n" : std::string();
  tavo::FilePtr src = tavo::OpenForReading(path);
  if (!src) {
    // A missing file is made holding the line, if any.
    if (int code = tavo::CreateMissingFile(path, text, errno); code != 0) {
      TAVO_ERR(code);
      return -1;
    }
    return 1;
  }
  tavo::LineReader reader(src.get());
  // A negative result is a read error and 0 means no match; any other value names the line that
  // RewriteLines edits.
  long target = tavo::FindMatchingLine(reader, pattern, flags);
  if (target < 0) {
    TAVO_ERR(ERR_IO_FAILED);
    return -1;
  }
  if (target == 0) {
    TAVO_ERR(ERR_NOT_FOUND);
    return 0;
  }
  tavo::LineEdit edit = line != nullptr ? tavo::LineEdit::kReplace : tavo::LineEdit::kDelete;
  if (int code = tavo::RewriteLines(path, src.get(), target, edit, text); code != 0) {
    TAVO_ERR(code);
    return -1;
  }
  return 1;
}

}  // namespace

extern "C" int TLIBFileSetLine(const char *path, const char *pattern, const char *line, int flags) {
  // A line break in the new line would turn one line into several, so it is refused.
  if (path == nullptr || pattern == nullptr || flags < 0 || (line != nullptr && tavo::HasLineBreak(line))) {
    TAVO_ERR(ERR_BAD_PARAMETER);
    return -1;
  }
  // The log entry is written before the path checks below, so it is also written for calls they
  // refuse.
  if (std::strstr(pattern, "defaultfs") != nullptr) {
    tavo::SysLog(LOG_ERR, "szKey=%s, szLine=%s", pattern, line != nullptr ? line : "(null)");
  }
  if (!tavo::TempNameFits(path, tavo::kTempNameSize) || tavo::IsDirectory(path)) {
    TAVO_ERR(ERR_BAD_PARAMETER);
    return -1;
  }
  try {
    // Out of memory is turned into -1 here so the exception never crosses the C interface.
    return SetLine(path, pattern, line, flags);
  } catch (const std::bad_alloc &) {
    TAVO_ERR(ERR_OUT_OF_MEMORY);
    return -1;
  }
}

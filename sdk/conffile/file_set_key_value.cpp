// Setting one key in a key/value file.
#include <cerrno>
#include <cstring>
#include <new>
#include <string>
#include <string_view>

#include "tavo/kv_line.h"
#include "tavo/line_reader.h"
#include "tavo/replace_file.h"
#include "tavo/syslog.h"
#include "tavosdk/conffile.h"

#define TAVO_MODULE "file_set_key_value"
#include "tavo/error.h"

namespace {

constexpr const char *kDefaultFormat = "%s=%s\n";

// A line format is accepted when it has exactly two "%s" conversions and no
// other (a "%%" stands for "%"), and ends with its line feed, the only line
// break in it. Key and value are then inserted as plain text by FormatLine:
// nothing a caller passes as key or value is ever read as a format.
bool FormatIsSafe(std::string_view format) {
  if (format.empty() || format.back() != '\n') return false;
  int strings = 0;
  for (std::size_t i = 0; i < format.size(); ++i) {
    char c = format[i];
    if ((c == '\n' && i + 1 != format.size()) || c == '\r') return false;
    if (c != '%') continue;
    if (i + 1 == format.size()) return false;
    char conv = format[++i];
    if (conv == 's') {
      ++strings;
    } else if (conv != '%') {
      return false;
    }
  }
  return strings == 2;
}

std::string FormatLine(std::string_view format, std::string_view key, std::string_view value) {
  std::string line;
  line.reserve(format.size() + key.size() + value.size());
  int strings = 0;
  for (std::size_t i = 0; i < format.size(); ++i) {
    if (format[i] != '%') {
      line += format[i];
    } else if (format[++i] == '%') {
      line += '%';
    } else {
      line += strings++ == 0 ? key : value;
    }
  }
  return line;
}

int SetKeyValue(const char *path, const char *key, const char *value, const char *format) {
  std::string_view fmt = format != nullptr ? format : kDefaultFormat;
  if (std::strcmp(key, "defaultfs") == 0) tavo::SysLog(LOG_ERR, "szKey=%s, szValue=%s", key, value);
  if (tavo::IsDirectory(path)) {
    TAVO_ERR(ERR_BAD_PARAMETER);
    return -1;
  }
  tavo::FilePtr src = tavo::OpenForReading(path);
  if (!src) {
    const int open_errno = errno;
    if (int code = tavo::CreateMissingFile(path, FormatLine(fmt, key, value), open_errno); code != 0) {
      TAVO_ERR(code);
      return -1;
    }
    return 1;
  }
  std::string work;
  bool replaced = false;
  auto edit_line = [&](std::string_view line, tavo::FileReplacer &out) {
    tavo::KvFields fields;
    if (!tavo::KvLineHasKey(line, key, work, &fields)) return out.Write(line);
    if (replaced) return true;  // later lines of the key are dropped
    replaced = true;
    // A caller's format keeps the line's own spelling of the key.
    std::string_view written_key = format != nullptr ? fields.raw_key : std::string_view(key);
    return out.Write(FormatLine(fmt, written_key, value));
  };
  auto add_if_absent = [&](tavo::FileReplacer &out) {
    if (replaced) return true;
    return (out.AtLineStart() || out.Write("\n")) && out.Write(FormatLine(fmt, key, value));
  };
  // A read that stops early counts as a failed write of the new file.
  const tavo::LineRewrite how{ERR_WRITE_FAILED, false};
  if (int code = tavo::RewriteFileLines(path, src.get(), how, edit_line, add_if_absent); code != 0) {
    TAVO_ERR(code);
    return -1;
  }
  return 1;
}

}  // namespace

extern "C" int TLIBFileSetKeyValue(const char *path, const char *key, const char *value, const char *format) {
  if (path == nullptr || key == nullptr || value == nullptr || !tavo::IsWritableKey(key) ||
      tavo::HasLineBreak(value) || (format != nullptr && !FormatIsSafe(format)) ||
      !tavo::TempNameFits(path, tavo::kTempNameSize)) {
    TAVO_ERR(ERR_BAD_PARAMETER);
    return -1;
  }
  try {
    return SetKeyValue(path, key, value, format);
  } catch (const std::bad_alloc &) {
    TAVO_ERR(ERR_OUT_OF_MEMORY);
    return -1;
  }
}

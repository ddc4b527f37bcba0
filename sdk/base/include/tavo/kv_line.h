// The line grammar of key/value files, and the checks shared by the writers
// of configuration files.
#ifndef TAVO_BASE_KV_LINE_H
#define TAVO_BASE_KV_LINE_H

#include <cstring>
#include <string>
#include <string_view>

#include "tavosdk/strutil.h"

namespace tavo {

// Whether text holds a line feed or a carriage return: such text written
// into a line file would start lines of its own.
[[nodiscard]] inline bool HasLineBreak(const char *text) { return std::strpbrk(text, "\r\n") != nullptr; }

// Comment lines begin with "#" or ";" in their first byte.
[[nodiscard]] inline bool IsCommentLine(std::string_view line) {
  return !line.empty() && (line[0] == '#' || line[0] == ';');
}

// Whether key, written at the start of a line, reads back as that same key
// and nothing else. Refused: an empty key; a "=" anywhere (the key would end
// there and the rest would become the value, as in "mtu=9000 #"); a comment
// sign first (the line would be a comment); space, tab, CR or LF at either
// end, or an enclosing pair of double quotes (reading strips both); a line
// break anywhere.
[[nodiscard]] inline bool IsWritableKey(const char *key) {
  std::string_view k(key);
  if (k.empty() || k.find('=') != std::string_view::npos || IsCommentLine(k) || HasLineBreak(key)) {
    return false;
  }
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  if (blank(k.front()) || blank(k.back())) return false;
  return !(k.size() >= 2 && k.front() == '"' && k.back() == '"');
}

// One line of a key/value file, split.
struct KvFields {
  const char *key = nullptr;    // normalised key
  const char *value = nullptr;  // normalised value; null when the line has none
  std::string_view raw_key;     // the key's text as it stands in the line, line end excluded
};

// Splits line by the grammar: the key is the first non-empty field before a
// "=", the value the rest of the line after that "=" (null when nothing
// follows it); both are trimmed and lose one pair of quotes. key and value
// point into work, raw_key into line. False for a comment or a line without
// a key.
[[nodiscard]] inline bool SplitKvLine(std::string_view line, std::string &work, KvFields *out) {
  if (line.empty() || IsCommentLine(line)) return false;
  work.assign(line);
  char *cursor = work.data();
  char *key = TLIBStrSepNext(&cursor, "=");
  if (key == nullptr) return false;
  std::string_view raw = line.substr(static_cast<std::size_t>(key - work.data()), std::strlen(key));
  while (!raw.empty() && (raw.back() == '\n' || raw.back() == '\r')) raw.remove_suffix(1);
  char *value = TLIBStrSepNext(&cursor, "\n");
  (void)TLIBStrTrimSpace(key, nullptr);
  if (value != nullptr) (void)TLIBStrTrimSpace(value, nullptr);
  out->key = key;
  out->value = value;
  out->raw_key = raw;
  return true;
}

// Whether line carries key. Lines that do not hold the key's bytes at all
// are passed over without being split.
[[nodiscard]] inline bool KvLineHasKey(std::string_view line, const char *key, std::string &work,
                                       KvFields *fields) {
  if (*key != '\0' && line.find(key) == std::string_view::npos) return false;
  return SplitKvLine(line, work, fields) && std::strcmp(fields->key, key) == 0;
}

}  // namespace tavo

#endif

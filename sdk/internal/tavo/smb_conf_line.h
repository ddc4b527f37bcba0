// Reading smb.conf as the file server reads it: logical lines, a line
// ending in a backslash going on on the next.
#ifndef TAVO_INTERNAL_SMB_CONF_LINE_H
#define TAVO_INTERNAL_SMB_CONF_LINE_H

#include <cstddef>
#include <string>
#include <string_view>

#include "tavo/line_reader.h"

namespace tavo {

// White space of smb.conf lines.
[[nodiscard]] inline bool SmbConfWhite(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

// The next logical line of smb.conf, without its line feed: a line whose
// last character other than white space is a backslash goes on on the next
// line (the backslash dropped), as the file server reads it, so that no
// value read here ends in a backslash (at the end of the file too, where
// backslashes that end the last line are all dropped); comment lines do
// not go on. False at the end of the file or when reading stopped
// (reader.failed()).
[[nodiscard]] inline bool NextSmbConfLine(LineReader &reader, std::string *out) {
  std::string_view raw;
  if (!reader.Next(&raw)) return false;
  out->assign(raw);
  for (;;) {
    while (!out->empty() && (out->back() == '\n' || out->back() == '\r')) out->pop_back();
    std::size_t first = 0;
    while (first < out->size() && SmbConfWhite((*out)[first])) ++first;
    const bool comment = first < out->size() && ((*out)[first] == '#' || (*out)[first] == ';');
    std::size_t end = out->size();
    while (end > 0 && SmbConfWhite((*out)[end - 1])) --end;
    if (comment || end == 0 || (*out)[end - 1] != '\\') return true;
    out->resize(end - 1);
    // At the end of the file nothing follows: the line is what is left,
    // whose own last backslash (if any) is dropped in turn.
    if (!reader.Next(&raw)) {
      if (reader.failed()) return false;
      raw = {};
    }
    out->append(raw);
  }
}

}  // namespace tavo

#endif

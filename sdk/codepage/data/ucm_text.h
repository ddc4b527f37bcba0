// Text of a .ucm code-page source shared by the tools that write one.
#ifndef TAVO_CODEPAGE_DATA_UCM_TEXT_H
#define TAVO_CODEPAGE_DATA_UCM_TEXT_H

#include <cstdio>
#include <string>
#include <string_view>

namespace tavo::ucm {

// A byte sequence as a .ucm file spells it: "\xNN" for every byte.
inline std::string ByteText(std::string_view bytes) {
  std::string out;
  for (unsigned char b : bytes) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "\\x%02X", b);
    out += buf;
  }
  return out;
}

}  // namespace tavo::ucm

#endif

// The name in a section header line of smb.conf: the text between the
// first "[" and the last "]".
#define TAVO_MODULE "share_parse_section_name"
#include "tavo/error.h"

#include <cstring>
#include <string_view>

#include "tavosdk/share.h"

extern "C" int TAVOShareParseSectionName(const char *line, char *buf, int size) {
  if (line == nullptr || buf == nullptr || size < 1) {
    TAVO_ERR(ERR_BAD_PARAMETER);
    return -1;
  }
  const std::string_view text(line);
  const std::size_t open = text.find('[');
  if (open == std::string_view::npos) {
    TAVO_ERR(ERR_BAD_PARAMETER);
    return -1;
  }
  std::string_view name = text.substr(open + 1);
  const std::size_t close = name.rfind(']');
  if (close != std::string_view::npos) name = name.substr(0, close);
  if (name.size() >= static_cast<std::size_t>(size)) {
    TAVO_ERR(ERR_BUFFER_TOO_SMALL);
    return -1;
  }
  std::memcpy(buf, name.data(), name.size());
  buf[name.size()] = '\0';
  return 0;
}

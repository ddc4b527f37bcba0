// One character of UTF-8 text as one UTF-16 unit, for the NT hash.
#include <cstdint>

#include "tavosdk/hash.h"

#define TAVO_MODULE "encoding_smb_md4hash"
#include "tavo/error.h"

namespace {

constexpr bool Continuation(unsigned char b) { return (b & 0xC0) == 0x80; }

}  // namespace

extern "C" int TAVOUtf8Decode(const char *text, uint16_t *unit) {
  if (text == nullptr || unit == nullptr) {
    TAVO_ERR(ERR_BAD_PARAMETER);
    return -1;
  }
  // A continuation test fails on the terminator, so nothing past it is read.
  const auto *p = reinterpret_cast<const unsigned char *>(text);
  if (p[0] < 0x80) {
    *unit = p[0];
    return 1;
  }
  if ((p[0] & 0xE0) == 0xC0 && Continuation(p[1])) {
    *unit = static_cast<uint16_t>(((p[0] & 0x1F) << 6) | (p[1] & 0x3F));
    return 2;
  }
  if ((p[0] & 0xF0) == 0xE0 && Continuation(p[1]) && Continuation(p[2])) {
    *unit = static_cast<uint16_t>((p[0] << 12) | ((p[1] & 0x3F) << 6) | (p[2] & 0x3F));
    return 3;
  }
  TAVO_ERR(ERR_BAD_FORMAT);
  return -1;
}

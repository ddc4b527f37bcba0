// Base64 (the RFC 4648 alphabet and pad, no line breaks) of a byte range,
// in one static buffer.
#define TAVO_MODULE "base64_encode_one_line"
#include "tavo/error.h"

#include <cstring>

#include "tavosdk/strutil.h"

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Room for the encoding of the longest input accepted (512 groups of four
// characters) and its terminator.
char g_encoded[(TAVO_BASE64_MAX_INPUT + 2) / 3 * 4 + 1];

}  // namespace

extern "C" const char *SzBase64EncodeOneLine(const char *text, int len) {
  if (text == nullptr || len < 0) {
    TAVO_ERR(ERR_BAD_PARAMETER);
    return nullptr;
  }
  if (len > TAVO_BASE64_MAX_INPUT) {
    TAVO_ERR(ERR_BUFFER_TOO_SMALL);
    return nullptr;
  }
  std::memset(g_encoded, 0, sizeof g_encoded);
  const auto *in = reinterpret_cast<const unsigned char *>(text);
  char *out = g_encoded;
  for (int i = 0; i < len && in[i] != 0; i += 3) {
    const int have = len - i >= 3 ? 3 : len - i;
    const unsigned b0 = in[i];
    const unsigned b1 = have > 1 ? in[i + 1] : 0;
    const unsigned b2 = have > 2 ? in[i + 2] : 0;
    *out++ = kAlphabet[b0 >> 2];
    *out++ = kAlphabet[((b0 & 0x03) << 4) | (b1 >> 4)];
    *out++ = have > 1 ? kAlphabet[((b1 & 0x0F) << 2) | (b2 >> 6)] : '=';
    *out++ = have > 2 ? kAlphabet[b2 & 0x3F] : '=';
  }
  return g_encoded;
}

// Checking and decoding Base64 text (the RFC 4648 alphabet and pad).
#define TAVO_MODULE "base64_decode"
#include "tavo/error.h"

#include "tavosdk/strutil.h"

namespace {

// The 6-bit value of an alphabet character, or -1.
int Value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

}  // namespace

// Returns 1 for valid text and 0 for invalid text or bad parameters. *outlen goes in as the room
// in out and comes back as the number of bytes stored. Bytes beyond the room are dropped, and the
// text still counts as valid.
extern "C" int Base64Decode(const char *text, int n, unsigned char *out, int *outlen) {
  if (outlen == nullptr || n < 0 || *outlen < 0 || (text == nullptr && n > 0) ||
      (out == nullptr && *outlen > 0)) {
    TAVO_ERR(ERR_BAD_PARAMETER);
    return 0;
  }
  const int room = *outlen;
  int stored = 0;
  auto store = [&](unsigned byte) {
    if (stored < room) out[stored++] = static_cast<unsigned char>(byte);
  };
  int valid = 1;
  // Decodes four characters at a time, and pads are accepted only in the last group, either as
  // "==" or as a single "=" in the last place. For example, "QQ==" gives v0 = v1 = 16, so bits is
  // 0x410000 and one byte, 0x41, is stored.
  for (int i = 0; i + 4 <= n; i += 4) {
    const bool last = i + 4 == n;
    const int v0 = Value(text[i]);
    const int v1 = Value(text[i + 1]);
    const bool pad2 = text[i + 2] == '=';
    const bool pad3 = text[i + 3] == '=';
    const int v2 = pad2 ? 0 : Value(text[i + 2]);
    const int v3 = pad3 ? 0 : Value(text[i + 3]);
    if (v0 < 0 || v1 < 0 || v2 < 0 || v3 < 0 || ((pad2 || pad3) && !last) || (pad2 && !pad3)) {
      // Bytes from the groups before the bad one stay stored and are counted in *outlen.
      valid = 0;
      break;
    }
    const unsigned bits = (static_cast<unsigned>(v0) << 18) | (static_cast<unsigned>(v1) << 12) |
                          (static_cast<unsigned>(v2) << 6) | static_cast<unsigned>(v3);
    store(bits >> 16);
    if (!pad2) store((bits >> 8) & 0xFF);
    if (!pad3) store(bits & 0xFF);
  }
  // Empty text is valid and stores nothing. A trailing partial group is never decoded, and only
  // the whole groups before it are counted.
  if (n % 4 != 0) valid = 0;  // a group cut short by the end of the text
  *outlen = stored;
  return valid;
}

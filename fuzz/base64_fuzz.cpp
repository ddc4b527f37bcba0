// Base64 checking and decoding: the decoder never stores past the room it is
// given, reports what it stored, and text the encoder made decodes back to
// the bytes encoded.
#include "fuzz_support.h"
#include "tavosdk/strutil.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzz::Fields in(data, size);
  const int room = in.Byte();
  const std::string text = in.Rest();

  // Any text, an exact-size input and a small output with canaries.
  {
    fuzz::Exact src(text.size());
    std::memcpy(src.data(), text.data(), text.size());
    fuzz::Canary out(static_cast<size_t>(room));
    int outlen = room;
    const int valid = Base64Decode(src.data(), static_cast<int>(text.size()),
                                   reinterpret_cast<unsigned char *>(out.data()), &outlen);
    FUZZ_CHECK(out.Intact());
    FUZZ_CHECK(outlen >= 0 && outlen <= room);
    FUZZ_CHECK(valid == 0 || valid == 1);
    if (valid == 1) FUZZ_CHECK(text.size() % 4 == 0 && static_cast<size_t>(outlen) <= text.size() / 4 * 3);
  }

  // The text's bytes encoded (up to the encoder's limit), then decoded back.
  // A group that starts with a NUL ends the encoding, so the bytes are taken
  // up to the first NUL that starts a group.
  std::string bytes = text.substr(0, TAVO_BASE64_MAX_INPUT);
  for (size_t i = 0; i < bytes.size(); i += 3)
    if (bytes[i] == '\0') {
      bytes.resize(i);
      break;
    }
  const char *encoded = SzBase64EncodeOneLine(bytes.data(), static_cast<int>(bytes.size()));
  FUZZ_CHECK(encoded != nullptr);
  const std::string enc = encoded;
  FUZZ_CHECK(enc.size() == (bytes.size() + 2) / 3 * 4);
  fuzz::Exact back(bytes.size());
  int backlen = static_cast<int>(bytes.size());
  FUZZ_CHECK(Base64Decode(enc.data(), static_cast<int>(enc.size()),
                          reinterpret_cast<unsigned char *>(back.data()), &backlen) == 1);
  FUZZ_CHECK(backlen == static_cast<int>(bytes.size()));
  FUZZ_CHECK(std::memcmp(back.data(), bytes.data(), bytes.size()) == 0);
  return 0;
}

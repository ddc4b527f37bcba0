// The colon escape of colon-separated fields: decoding any text stays inside
// the buffer it is given, and encoding then decoding gives the text back.
#include "fuzz_support.h"
#include "tavosdk/strutil.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzz::Fields in(data, size);
  const size_t room = in.Byte();               // a buffer size to try besides the exact one
  const std::string text = in.Rest().c_str();  // up to the first NUL, as a C string

  // Decoding into an exact buffer, and into a buffer that may be too small.
  {
    fuzz::Exact out(text.size() + 1);
    const int n = TLIBStrDecodeColon(text.c_str(), out.data(), out.size());
    FUZZ_CHECK(n >= 0 && static_cast<size_t>(n) <= text.size());
    FUZZ_CHECK(std::strlen(out.data()) == static_cast<size_t>(n));
  }
  {
    fuzz::Canary out(room);
    const int n = TLIBStrDecodeColon(text.c_str(), out.data(), out.declared());
    FUZZ_CHECK(out.Intact());
    FUZZ_CHECK(n == -1 ? text.size() >= room : static_cast<size_t>(n) < room);
  }

  // Encoding into its exact size, then back.
  size_t encoded_len = 0;
  for (char c : text) encoded_len += (c == ':' || c == ';') ? 2 : 1;
  fuzz::Exact encoded(encoded_len + 1);
  FUZZ_CHECK(TLIBStrEncodeColon(text.c_str(), encoded.data(), encoded.size()) ==
             static_cast<int>(encoded_len));
  FUZZ_CHECK(std::strchr(encoded.data(), ':') == nullptr);
  fuzz::Exact decoded(encoded_len + 1);
  const int back = TLIBStrDecodeColon(encoded.data(), decoded.data(), decoded.size());
  FUZZ_CHECK(back == static_cast<int>(text.size()));
  FUZZ_CHECK(text == decoded.data());

  // One byte short is refused, nothing written past it.
  if (encoded_len > 0) {
    fuzz::Canary small(encoded_len);
    FUZZ_CHECK(TLIBStrEncodeColon(text.c_str(), small.data(), small.declared()) == -1);
    FUZZ_CHECK(small.Intact());
  }
  return 0;
}

// The salt alphabet of crypt settings: one character for a number.
#include <cstdint>

#include "tavosdk/hash.h"

extern "C" char TAVOSaltChar(int32_t n) {
  // The magnitude in unsigned arithmetic, so INT32_MIN is 2^31 and not an
  // overflow.
  const uint32_t magnitude = n < 0 ? 0u - static_cast<uint32_t>(n) : static_cast<uint32_t>(n);
  const auto v = static_cast<int>(magnitude % 64);
  if (v < 10) return static_cast<char>('0' + v);
  if (v < 36) return static_cast<char>('A' + (v - 10));
  if (v < 62) return static_cast<char>('a' + (v - 36));
  return v == 62 ? '.' : '/';
}

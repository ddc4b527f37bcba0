// The LM and NT hashes of a password as 32 upper-case hex digits.
#include <cstring>

#include "tavosdk/hash.h"

#define TAVO_MODULE "user_db_set"
#include "tavo/error.h"

namespace {

using HashFunction = int (*)(const char *, unsigned char *, int);

int HashHex(HashFunction hash, const char *password, char *out) {
  if (password == nullptr || out == nullptr) {
    TAVO_ERR(ERR_BAD_PARAMETER);
    return -1;
  }
  unsigned char raw[64];  // scratch larger than the 16 bytes written
  if (hash(password, raw, sizeof raw) != 0) return -1;
  constexpr char kDigits[] = "0123456789ABCDEF";
  char hex[TAVO_HASH_HEX_SIZE];
  for (int i = 0; i < TAVO_HASH_SIZE; ++i) {
    hex[2 * i] = kDigits[raw[i] >> 4];
    hex[2 * i + 1] = kDigits[raw[i] & 0x0F];
  }
  hex[2 * TAVO_HASH_SIZE] = '\0';
  std::memcpy(out, hex, sizeof hex);
  explicit_bzero(raw, sizeof raw);
  explicit_bzero(hex, sizeof hex);
  return 0;
}

}  // namespace

extern "C" {

int UserDBLmHashHex(const char *password, char *out) { return HashHex(TAVOEncodingSmbLmHash, password, out); }

int UserDBNtHashHex(const char *password, char *out) {
  return HashHex(TAVOEncodingSmbMd4Hash, password, out);
}

}  // extern "C"

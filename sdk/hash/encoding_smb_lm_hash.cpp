// The LAN Manager hash: the upper-cased password in the unit's DOS code
// page, 14 bytes of it keying DES twice over a constant.
#include <nettle/des.h>

#include <cstdint>
#include <cstring>

#include "tavosdk/codepage.h"
#include "tavosdk/hash.h"
#include "tavosdk/unicode.h"

#define TAVO_MODULE "encoding_smb_lm_hash"
#include "tavo/error.h"
#include "tavo/hash_args.h"

namespace {

constexpr int kTextSize = 128;  // the upper-cased and the converted text
constexpr int kHalf = 7;
constexpr uint8_t kConstant[DES_BLOCK_SIZE] = {'K', 'G', 'S', '!', '@', '#', '$', '%'};

// Widens 7 bytes (56 bits, most significant first) to a DES key: byte i
// holds bits 7i to 7i+6 in its upper seven bits (the parity bit, ignored by
// DES, stays 0).
void WidenKey(const uint8_t *half, uint8_t (&key)[DES_KEY_SIZE]) {
  uint64_t bits = 0;
  for (int i = 0; i < kHalf; ++i) bits = (bits << 8) | half[i];
  for (int i = 0; i < DES_KEY_SIZE; ++i) key[i] = static_cast<uint8_t>(((bits >> (49 - 7 * i)) & 0x7F) << 1);
  explicit_bzero(&bits, sizeof bits);
}

// One DES block of the constant under the key widened from half.
void EncryptHalf(const uint8_t *half, uint8_t *out) {
  uint8_t key[DES_KEY_SIZE];
  WidenKey(half, key);
  des_ctx ctx;
  // The result only tells a weak key (the empty password's halves are all
  // zero): the hash is defined for every key.
  (void)des_set_key(&ctx, key);
  des_encrypt(&ctx, DES_BLOCK_SIZE, out, kConstant);
  explicit_bzero(key, sizeof key);
  explicit_bzero(&ctx, sizeof ctx);
}

// Holds the password's derived texts and wipes them on every way out.
struct Scratch {
  char upper[kTextSize];
  char converted[kTextSize];
  uint8_t block[2 * kHalf];
  uint8_t hash[TAVO_HASH_SIZE];
  ~Scratch() { explicit_bzero(this, sizeof *this); }
};

}  // namespace

extern "C" int TAVOEncodingSmbLmHash(const char *password, unsigned char *out, int size) {
  if (!TAVO_HASH_ARGS_OK(password, out, size)) return -1;
  Scratch s{};
  int len = TLIBUnicodeUTF8StrUpper(password, s.upper, kTextSize);
  if (len < 0) return -1;
  if (len >= kTextSize) {
    TAVO_ERR(ERR_BAD_PARAMETER);
    return -1;
  }
  int index = 0;
  if (TLIBConfGetCodePage(CODEPAGE_KIND_DOS, &index) != 1) return -1;
  len = TLIBUnicodeStrUTF8ToCP(index, s.upper, s.converted, kTextSize);
  if (len < 0) return -1;
  if (len >= kTextSize) {
    TAVO_ERR(ERR_BAD_PARAMETER);
    return -1;
  }
  std::memcpy(s.block, s.converted, static_cast<std::size_t>(len < 2 * kHalf ? len : 2 * kHalf));
  EncryptHalf(s.block, s.hash);
  EncryptHalf(s.block + kHalf, s.hash + DES_BLOCK_SIZE);
  std::memcpy(out, s.hash, sizeof s.hash);
  return 0;
}

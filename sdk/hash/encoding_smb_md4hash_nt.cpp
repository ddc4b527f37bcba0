// The NT hash: MD4 over the password's UTF-16 little-endian units.
#include <nettle/md4.h>
#include <syslog.h>

#include <cstdint>
#include <cstring>

#include "tavo/syslog.h"
#include "tavosdk/hash.h"

#define TAVO_MODULE "encoding_smb_md4hash"
#include "tavo/error.h"
#include "tavo/hash_args.h"

namespace {

constexpr int kMaxUnits = 128;     // units converted, the terminator included
constexpr int kHashedUnits = 127;  // the last unit is always the terminator

// Holds the password's units and wipes them on every way out.
struct Scratch {
  uint8_t bytes[2 * kMaxUnits];
  md4_ctx ctx;
  ~Scratch() { explicit_bzero(this, sizeof *this); }
};

}  // namespace

extern "C" int TAVOEncodingSmbMd4Hash(const char *password, unsigned char *out, int size) {
  if (!TAVO_HASH_ARGS_OK(password, out, size)) return -1;
  Scratch s{};
  int units = 0;  // units before the terminator or the bad character
  const char *p = password;
  while (units < kMaxUnits) {
    uint16_t unit = 0;
    int n = TAVOUtf8Decode(p, &unit);
    if (n < 0) {
      // The position only: the password never goes to the log.
      tavo::SysLog(LOG_ERR, "%s:%d Bad UTF-8 character after [%d]-th character of string", TAVO_MODULE,
                   __LINE__, units);
      break;
    }
    if (unit == 0) break;
    s.bytes[2 * units] = static_cast<uint8_t>(unit & 0xFF);
    s.bytes[2 * units + 1] = static_cast<uint8_t>(unit >> 8);
    ++units;
    p += n;
  }
  if (units > kHashedUnits) units = kHashedUnits;
  md4_init(&s.ctx);
  md4_update(&s.ctx, static_cast<std::size_t>(2 * units), s.bytes);
  md4_digest(&s.ctx, TAVO_HASH_SIZE, out);
  return 0;
}

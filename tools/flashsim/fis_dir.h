// RedBoot FIS directory entries as they lie in flash: 256-byte records,
// big-endian words, encoded and decoded field by field. A directory ends at
// the first entry whose first byte is 0xFF (erased flash).
#ifndef TOOLS_FLASHSIM_FIS_DIR_H
#define TOOLS_FLASHSIM_FIS_DIR_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace flashsim {

constexpr size_t kFisEntrySize = 256;
constexpr size_t kFisNameSize = 16;
constexpr size_t kFisOffFlashBase = 16;
constexpr size_t kFisOffMemBase = 20;
constexpr size_t kFisOffSize = 24;
constexpr size_t kFisOffEntryPoint = 28;
constexpr size_t kFisOffDataLength = 32;
constexpr size_t kFisOffDescCksum = 248;
constexpr size_t kFisOffFileCksum = 252;

struct FisEntry {
  std::string name;  // at most 15 characters
  uint32_t flash_base = 0, mem_base = 0, size = 0, entry_point = 0, data_length = 0;
  uint32_t desc_cksum = 0, file_cksum = 0;
};

uint32_t GetBe32(const unsigned char *p);
void PutBe32(unsigned char *p, uint32_t v);

// Encodes one entry into out[256] (reserved bytes zero).
void EncodeFisEntry(const FisEntry &e, unsigned char *out);
FisEntry DecodeFisEntry(const unsigned char *in);

// Number of whole entries before the first entry starting with 0xFF, or
// nullopt when the bytes end (also inside an entry) before such an entry.
std::optional<size_t> FisEntryCount(const unsigned char *data, size_t len);

}  // namespace flashsim

#endif

/*
 * Converts RedBoot FIS directory entries between the FisEntry struct and their 256-byte big-endian
 * form in flash. It also counts the entries in a directory image by stepping through it 256 bytes
 * at a time until it meets the 0xFF end mark.
 */
#include "fis_dir.h"

#include <cstring>

namespace flashsim {

// Reads p[0..3] as big-endian, so bytes 12 34 56 78 give 0x12345678. Each byte is widened to 32
// bits before shifting, so the top byte never passes through a signed int.
uint32_t GetBe32(const unsigned char *p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}

void PutBe32(unsigned char *p, uint32_t v) {
  p[0] = static_cast<unsigned char>(v >> 24);
  p[1] = static_cast<unsigned char>(v >> 16);
  p[2] = static_cast<unsigned char>(v >> 8);
  p[3] = static_cast<unsigned char>(v);
}

void EncodeFisEntry(const FisEntry &e, unsigned char *out) {
  std::memset(out, 0, kFisEntrySize);
  // Copies at most 15 name bytes, and the memset above leaves the 16th byte zero, so the stored
  // name always ends in a NUL. A 20-character name keeps only its first 15.
  std::memcpy(out, e.name.data(), e.name.size() < kFisNameSize ? e.name.size() : kFisNameSize - 1);
  PutBe32(out + kFisOffFlashBase, e.flash_base);
  PutBe32(out + kFisOffMemBase, e.mem_base);
  PutBe32(out + kFisOffSize, e.size);
  PutBe32(out + kFisOffEntryPoint, e.entry_point);
  PutBe32(out + kFisOffDataLength, e.data_length);
  PutBe32(out + kFisOffDescCksum, e.desc_cksum);
  PutBe32(out + kFisOffFileCksum, e.file_cksum);
}

FisEntry DecodeFisEntry(const unsigned char *in) {
  FisEntry e;
  // Stops at the first NUL or after 15 bytes, so byte 15 never becomes part of the name, even when
  // it is nonzero.
  e.name.assign(reinterpret_cast<const char *>(in),
                strnlen(reinterpret_cast<const char *>(in), kFisNameSize - 1));
  e.flash_base = GetBe32(in + kFisOffFlashBase);
  e.mem_base = GetBe32(in + kFisOffMemBase);
  e.size = GetBe32(in + kFisOffSize);
  e.entry_point = GetBe32(in + kFisOffEntryPoint);
  e.data_length = GetBe32(in + kFisOffDataLength);
  e.desc_cksum = GetBe32(in + kFisOffDescCksum);
  e.file_cksum = GetBe32(in + kFisOffFileCksum);
  return e;
}

std::optional<size_t> FisEntryCount(const unsigned char *data, size_t len) {
  for (size_t n = 0;; ++n) {
    size_t off = n * kFisEntrySize;
    // This check runs before data[off] is read, so a tail shorter than 256 bytes is never touched
    // and gives nullopt. A len of 0 gives nullopt at once.
    if (off + kFisEntrySize > len) return std::nullopt;
    if (data[off] == 0xFF) return n;
  }
}

}  // namespace flashsim

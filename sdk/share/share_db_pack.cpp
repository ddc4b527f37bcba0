// A share record in its stored form: a zero word, the record's ten words
// big-endian with its strings located by offsets, then the strings.
#define TAVO_MODULE "share_db_pack"
#include "tavo/error.h"

#include <cstdlib>
#include <cstring>
#include <string_view>

#include "tavo/share_db.h"
#include "tavo/szlist_block.h"

extern "C" void *TAVOShareDBPack(const TAVOSHARE *share, size_t *len) {
  if (share == nullptr) {
    TAVO_ERR(ERR_BAD_PARAMETER);
    return nullptr;
  }
  // The record: the header, the non-empty strings from the end downward,
  // the last byte 0 for the empty strings.
  std::size_t size = tavo::kShareStoredHeader + 1;
  for (int i = 0; i < tavo::kShareStringCount; ++i) {
    const std::string_view s = tavo::ShareField(share, i);
    if (!s.empty()) size += s.size() + 1;
  }
  const std::size_t total = tavo::kShareStoredLead + size;
  if (total > UINT32_MAX) {
    TAVO_ERR(ERR_BAD_PARAMETER);
    return nullptr;
  }
  auto *out = static_cast<unsigned char *>(std::calloc(1, total));
  if (out == nullptr) {
    TAVO_ERR(ERR_OUT_OF_MEMORY);
    return nullptr;
  }
  unsigned char *record = out + tavo::kShareStoredLead;
  const auto last = static_cast<uint32_t>(size - 1);
  uint32_t low = last;
  for (int i = 0; i < tavo::kShareStringCount; ++i) {
    const std::string_view s = tavo::ShareField(share, i);
    uint32_t offset = last;
    if (!s.empty()) {
      low -= static_cast<uint32_t>(s.size() + 1);
      std::memcpy(record + low, s.data(), s.size());
      offset = low;
    }
    tavo::szlist::StoreBE32(record + 4 * i, offset);
  }
  tavo::szlist::StoreBE32(record + 24, static_cast<uint32_t>(share->fType));
  tavo::szlist::StoreBE32(record + 28, static_cast<uint32_t>(share->browseable));
  tavo::szlist::StoreBE32(record + 32, static_cast<uint32_t>(total));
  tavo::szlist::StoreBE32(record + 36, static_cast<uint32_t>(size));
  if (len != nullptr) *len = total;
  return out;
}

// A list in its stored form: the block byte for byte, every word big-endian
// and every location an offset from the block's start.
#include <cstdlib>
#include <cstring>

#define TAVO_MODULE "list_db_pack"
#include "tavo/szlist_block.h"

namespace sz = tavo::szlist;

extern "C" void *TAVOListDBPack(const TLIBSZLIST *list, size_t len) {
  // Only the whole block is a stored list: fewer bytes would cut the table or
  // the strings off, more would read past the block.
  if (list == nullptr || len == 0 || len != list->size) {
    TAVO_ERR(ERR_BAD_PARAMETER);
    return nullptr;
  }
  auto *out = static_cast<unsigned char *>(std::malloc(len));
  if (out == nullptr) {
    TAVO_ERR(ERR_OUT_OF_MEMORY);
    return nullptr;
  }
  std::memcpy(out, list, len);
  const uint32_t header[] = {list->size, list->count, list->free, list->mode, list->low, list->empty};
  unsigned char *word = out;
  for (uint32_t v : header) {
    sz::StoreBE32(word, v);
    word += 4;
  }
  for (uint32_t i = 0; i < list->count; ++i, word += 4) sz::StoreBE32(word, list->entry[i]);
  return out;
}

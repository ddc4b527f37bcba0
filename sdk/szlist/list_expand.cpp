// Doubling a list's block, laying its strings out afresh.
#include <cstdlib>
#include <cstring>

#define TAVO_MODULE "list_expand"
#include "tavo/szlist_block.h"

namespace sz = tavo::szlist;

extern "C" TLIBSZLIST *TLIBSzListExpand(TLIBSZLIST *list) {
  if (list == nullptr) {
    TAVO_ERR(ERR_BAD_PARAMETER);
    return nullptr;
  }
  // For example, 256 bytes become 512; a size over kMaxSize is refused like a failed allocation,
  // and the old list is then left as it was.
  uint64_t size = uint64_t{list->size} * 2;
  void *mem = size > sz::kMaxSize ? nullptr : std::calloc(1, size);
  if (mem == nullptr) {
    TAVO_ERR(ERR_OUT_OF_MEMORY);
    return nullptr;
  }
  auto *grown = static_cast<TLIBSZLIST *>(mem);
  sz::InitEmpty(grown, static_cast<uint32_t>(size), list->mode);
  grown->count = list->count;
  char *to = sz::Base(grown);
  uint32_t low = grown->low;
  // Strings are copied downward from the block's end, so only strings still referenced take space;
  // gap entries point at the new block's empty byte.
  for (uint32_t i = 0; i < list->count; ++i) {
    uint32_t offset = list->entry[i];
    if (offset == list->empty) {
      grown->entry[i] = grown->empty;
      continue;
    }
    const char *str = sz::StrAt(list, offset);
    size_t bytes = std::strlen(str) + 1;
    low -= static_cast<uint32_t>(bytes);
    std::memcpy(to + low, str, bytes);
    grown->entry[i] = low;
  }
  grown->low = low;
  // Free space is what lies between the end of the entry table and the lowest string.
  grown->free = low - sz::kHeaderBytes - 4 * grown->count;
  // The old block is released, so the caller must go on with the returned pointer only.
  std::free(list);
  return grown;
}

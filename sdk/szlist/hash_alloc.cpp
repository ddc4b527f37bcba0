// A new, empty string hash.
#include <cstdlib>

#define TAVO_MODULE "hash_alloc"
#include "tavo/error.h"
#include "tavo/szhash_block.h"

namespace hs = tavo::szhash;

extern "C" TLIBSZHASH *TLIBSzHashAlloc(int capacity) {
  // A negative capacity counts as zero, and anything below kMinCapacity is raised to it, so the
  // string space always has at least that many bytes.
  uint32_t bytes = capacity < 0 ? 0 : static_cast<uint32_t>(capacity);
  if (bytes < hs::kMinCapacity) bytes = hs::kMinCapacity;
  uint64_t block = hs::BlockBytes(hs::kFirstSlots, bytes);
  // A block over UINT32_MAX bytes is refused like a failed allocation, since offsets into it are
  // kept in 32-bit fields.
  void *mem = block > UINT32_MAX ? nullptr : std::calloc(1, block);
  if (mem == nullptr) {
    TAVO_ERR(ERR_OUT_OF_MEMORY);
    return nullptr;
  }
  // calloc leaves every slot's key at 0, which marks a slot as empty.
  auto *hash = static_cast<TLIBSZHASH *>(mem);
  hash->capacity = bytes;
  hash->free = bytes;
  hash->slots = hs::kFirstSlots;
  hash->count = 0;
  // Strings are appended from here, just past the slot table.
  hash->next = static_cast<uint32_t>(hs::SpaceStart(hs::kFirstSlots));
  return hash;
}

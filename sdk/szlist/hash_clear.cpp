// Emptying a string hash.
#include "tavo/szhash_block.h"

extern "C" void TLIBSzHashClear(TLIBSZHASH *hash) {
  if (hash == nullptr) return;
  // Slots that held a key keep their value word and so become tombstones.
  for (uint32_t i = 0; i < hash->slots; ++i) hash->slot[i].key = 0;
  hash->count = 0;
  hash->free = hash->capacity;
  hash->next = static_cast<uint32_t>(tavo::szhash::SpaceStart(hash->slots));
}

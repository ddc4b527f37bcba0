// Listing the keys of a string hash.
#define TAVO_MODULE "hash_enum_key"
#include "tavo/error.h"
#include "tavo/szhash_block.h"

extern "C" int TLIBSzHashEnumKey(const TLIBSZHASH *hash, TLIBSZLIST **plist) {
  if (hash == nullptr) {
    TAVO_ERR(ERR_BAD_PARAMETER);
    return -1;
  }
  int live = 0;
  for (uint32_t i = 0; i < hash->slots; ++i) {
    // Key 0 marks an empty slot or a tombstone.
    if (hash->slot[i].key == 0) continue;
    // With plist null the keys are only counted; a failed push returns -1 and leaves the keys
    // already pushed in the list.
    if (plist != nullptr && TLIBSzListPush(plist, tavo::szhash::StrAt(hash, hash->slot[i].key)) < 0)
      return -1;
    ++live;
  }
  return live;
}

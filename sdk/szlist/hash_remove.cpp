// Removing a key from a string hash.
#include "tavo/szhash_block.h"

extern "C" const char *SzTLIBSzHashRemove(TLIBSZHASH *hash, const char *key) {
  if (hash == nullptr || key == nullptr) return nullptr;
  int64_t at = tavo::szhash::Lookup(hash, key);
  if (at < 0) return nullptr;
  hash->slot[at].key = 0;  // the value word stays: the slot is a tombstone
  hash->count -= 1;
  return tavo::szhash::StrAt(hash, hash->slot[at].value);
}

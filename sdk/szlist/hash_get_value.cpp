// Looking a key up in a string hash.
#include "tavo/szhash_block.h"

extern "C" const char *SzTLIBSzHashGetValue(const TLIBSZHASH *hash, const char *key) {
  if (hash == nullptr || key == nullptr) return nullptr;
  int64_t at = tavo::szhash::Lookup(hash, key);
  return at < 0 ? nullptr : tavo::szhash::StrAt(hash, hash->slot[at].value);
}

// Storing a value under a key, growing the hash when it runs full.
#include <cstdlib>
#include <cstring>

#include "tavo/owners.h"

#define TAVO_MODULE "hash_set_value"
#include "tavo/error.h"
#include "tavo/szhash_block.h"

namespace hs = tavo::szhash;

namespace {

using Copy = tavo::MallocPtr<char>;

// Appends key and value (with their terminators) at next and points slot at
// them. The caller has made sure of the room.
void Place(TLIBSZHASH *hash, uint32_t at, const char *key, size_t klen, const char *value, size_t vlen) {
  char *to = hs::Base(hash) + hash->next;
  std::memmove(to, key, klen + 1);
  std::memmove(to + klen + 1, value, vlen + 1);
  hash->slot[at].key = hash->next;
  hash->slot[at].value = hash->next + static_cast<uint32_t>(klen + 1);
  hash->next += static_cast<uint32_t>(klen + vlen + 2);
  hash->free -= static_cast<uint32_t>(klen + vlen + 2);
  hash->count += 1;
}

// A hash of the given size holding every live key of old with its value, in
// slot order; tombstones and stale bytes stay behind. Null when it cannot be
// made.
TLIBSZHASH *Rebuild(const TLIBSZHASH *old, uint64_t slots, uint64_t capacity) {
  uint64_t bytes = hs::BlockBytes(slots, capacity);
  if (capacity > UINT32_MAX || bytes > UINT32_MAX) return nullptr;
  auto *hash = static_cast<TLIBSZHASH *>(std::calloc(1, bytes));
  if (hash == nullptr) return nullptr;
  hash->capacity = static_cast<uint32_t>(capacity);
  hash->free = hash->capacity;
  hash->slots = static_cast<uint32_t>(slots);
  hash->next = static_cast<uint32_t>(hs::SpaceStart(slots));
  for (uint32_t i = 0; i < old->slots; ++i) {
    if (old->slot[i].key == 0) continue;
    const char *key = hs::StrAt(old, old->slot[i].key);
    const char *value = hs::StrAt(old, old->slot[i].value);
    // A fresh table: the walk ends at the first empty slot.
    hs::SetSlot s = hs::FindSetSlot(hash, key);
    Place(hash, static_cast<uint32_t>(s.index), key, std::strlen(key), value, std::strlen(value));
  }
  return hash;
}

// Whether p points into the hash's block.
bool Inside(const TLIBSZHASH *hash, const char *p) {
  auto addr = reinterpret_cast<uintptr_t>(p);
  auto start = reinterpret_cast<uintptr_t>(hash);
  return addr >= start && addr - start < hs::BlockBytes(hash->slots, hash->capacity);
}

// Replaces str by a private copy when it points into the hash, whose block
// is about to be released.
[[nodiscard]] bool KeepOutside(const TLIBSZHASH *hash, const char *&str, Copy &copy) {
  if (!Inside(hash, str)) return true;
  copy.reset(strdup(str));
  if (!copy) return false;
  str = copy.get();
  return true;
}

// Makes sure a store of need bytes fits: a table three quarters full gets
// 4 n - 5 slots, string space short of need grows by the unused slots times
// the mean bytes per key, plus need. Both in one rebuild, which replaces
// *phash. False with ERR_OUT_OF_MEMORY (the hash untouched) when the rebuild
// cannot be made.
[[nodiscard]] bool MakeRoom(TLIBSZHASH **phash, uint64_t need, const char *&key, const char *&value,
                            Copy &kcopy, Copy &vcopy) {
  const TLIBSZHASH *hash = *phash;
  uint32_t n = hash->slots;
  uint32_t c = hash->count;
  uint64_t slots = n;
  uint64_t capacity = hash->capacity;
  bool rebuild = false;
  if (static_cast<float>(n - c) / static_cast<float>(n) < 0.25f) {
    slots = 4 * uint64_t{n} - 5;
    rebuild = true;
  }
  if (hash->free <= need) {
    uint64_t per_key = c == 0 ? need : hash->capacity / c;
    capacity += uint64_t{n - c} * per_key + need;
    rebuild = true;
  }
  if (!rebuild) return true;

  tavo::MallocPtr<TLIBSZHASH> grown = tavo::OwnMalloc(Rebuild(hash, slots, capacity));
  if (!grown || !KeepOutside(hash, key, kcopy) || !KeepOutside(hash, value, vcopy)) {
    TAVO_ERR(ERR_OUT_OF_MEMORY);
    return false;
  }
  std::free(*phash);
  *phash = grown.release();
  return true;
}

}  // namespace

extern "C" int TLIBSzHashSetValue(TLIBSZHASH **phash, const char *key, const char *value) {
  if (phash == nullptr || *phash == nullptr || key == nullptr || value == nullptr) {
    TAVO_ERR(ERR_BAD_PARAMETER);
    return -1;
  }
  Copy kcopy = tavo::OwnMalloc<char>(nullptr);
  Copy vcopy = tavo::OwnMalloc<char>(nullptr);
  TLIBSZHASH *hash = *phash;
  hs::SetSlot s = hs::FindSetSlot(hash, key);
  size_t klen = std::strlen(key);
  size_t vlen = std::strlen(value);

  if (s.exists) {
    char *old = hs::Base(hash) + hash->slot[s.index].value;
    if (vlen <= std::strlen(old)) {
      std::memmove(old, value, vlen + 1);
      return static_cast<int>(s.index);
    }
    if (!MakeRoom(phash, uint64_t{vlen} + 1, key, value, kcopy, vcopy)) return -1;
    if (*phash != hash) {
      hash = *phash;
      s.index = hs::Lookup(hash, key);
    }
    std::memmove(hs::Base(hash) + hash->next, value, vlen + 1);
    hash->slot[s.index].value = hash->next;
    hash->next += static_cast<uint32_t>(vlen + 1);
    hash->free -= static_cast<uint32_t>(vlen + 1);
    return static_cast<int>(s.index);
  }

  if (!MakeRoom(phash, uint64_t{klen} + vlen + 2, key, value, kcopy, vcopy)) return -1;
  if (*phash != hash) {
    hash = *phash;
    s = hs::FindSetSlot(hash, key);
  }
  if (s.index < 0) {
    // Not reached while a quarter of the slots is kept free of live keys.
    TAVO_ERR(ERR_FAILED);
    return -1;
  }
  Place(hash, static_cast<uint32_t>(s.index), key, klen, value, vlen);
  return static_cast<int>(s.index);
}

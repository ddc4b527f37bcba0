// Inside a string hash block: the hash function, the probing walks and
// access to the strings of a slot.
#ifndef TAVO_INTERNAL_SZHASH_BLOCK_H
#define TAVO_INTERNAL_SZHASH_BLOCK_H

#include <bit>
#include <cstdint>
#include <cstring>

#include "tavosdk/szlist.h"

namespace tavo::szhash {

inline constexpr uint32_t kHeaderBytes = 20;
inline constexpr uint32_t kFirstSlots = 31;
inline constexpr uint32_t kMinCapacity = 512;
static_assert(sizeof(TLIBSZHASH) == kHeaderBytes);
static_assert(sizeof(TLIBSZHASHSLOT) == 8);

inline char *Base(TLIBSZHASH *hash) { return reinterpret_cast<char *>(hash); }
inline const char *Base(const TLIBSZHASH *hash) { return reinterpret_cast<const char *>(hash); }
inline const char *StrAt(const TLIBSZHASH *hash, uint32_t offset) { return Base(hash) + offset; }

// Offset of the string space: right after the last slot.
inline uint64_t SpaceStart(uint64_t slots) { return kHeaderBytes + 8 * slots; }
inline uint64_t BlockBytes(uint64_t slots, uint64_t capacity) { return SpaceStart(slots) + capacity; }

inline bool IsEmpty(const TLIBSZHASHSLOT &s) { return s.key == 0 && s.value == 0; }

// Home slot of key in a table of n slots: the key's bytes read as big-endian
// 32-bit words (the last 1 to 3 bytes padded with zero bytes below them),
// summed with wrap-around, modulo n. -1 for a null key or n 0; 0 for "".
inline int64_t HomeSlot(const char *key, uint32_t n) {
  if (key == nullptr || n == 0) return -1;
  const auto *p = reinterpret_cast<const unsigned char *>(key);
  uint32_t sum = 0;
  for (;;) {
    if (p[0] == 0) break;
    if (p[1] == 0) {
      sum += uint32_t{p[0]} << 24;
      break;
    }
    if (p[2] == 0) {
      sum += uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16;
      break;
    }
    if (p[3] == 0) {
      sum += uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8;
      break;
    }
    sum += uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | uint32_t{p[3]};
    p += 4;
  }
  return sum % n;
}

// Tells whether the key of a slot is the key looked for. Probe runs pass
// over many keys, most of which differ within their first bytes: those are
// compared as one 8-byte word where the slot's key lies far enough from the
// block's end, the rest byte by byte.
class KeyMatcher {
 public:
  KeyMatcher(const TLIBSZHASH *hash, const char *key)
      : base_(Base(hash)), key_(key), word_end_(BlockBytes(hash->slots, hash->capacity) - 8) {
    size_t len = std::strlen(key);
    unsigned char head[8] = {};
    std::memcpy(head, key, len < 8 ? len + 1 : 8);
    std::memcpy(&head_, head, 8);
    whole_ = len < 8;
    if (whole_ && len < 7) {
      // Only the key's bytes and its terminator count.
      uint64_t bits = 8 * (len + 1);
      mask_ = std::endian::native == std::endian::little ? (uint64_t{1} << bits) - 1
                                                         : ~uint64_t{0} << (64 - bits);
    }
  }

  bool Matches(const TLIBSZHASHSLOT &s) const {
    const char *k = base_ + s.key;
    const char *key = key_;
    if (s.key <= word_end_) {
      uint64_t w;
      std::memcpy(&w, k, 8);
      if (((w ^ head_) & mask_) != 0) return false;
      if (whole_) return true;
      k += 8;
      key += 8;
    }
    while (*k == *key) {
      if (*k == '\0') return true;
      ++k;
      ++key;
    }
    return false;
  }

 private:
  const char *base_;
  const char *key_;
  uint64_t word_end_;  // highest offset from which 8 bytes can be read
  uint64_t head_ = 0;  // the key's first 8 bytes, zero-padded
  uint64_t mask_ = ~uint64_t{0};
  bool whole_ = false;  // the key and its terminator lie within head_
};

// Slot that holds key, or -1.
inline int64_t Lookup(const TLIBSZHASH *hash, const char *key) {
  int64_t home = HomeSlot(key, hash->slots);
  if (home < 0) return -1;
  uint32_t h = static_cast<uint32_t>(home);
  const TLIBSZHASHSLOT *slot = hash->slot;
  if (IsEmpty(slot[h])) return -1;
  KeyMatcher match(hash, key);
  if (slot[h].key != 0 && match.Matches(slot[h])) return h;
  for (uint32_t i = h + 1 == hash->slots ? 0 : h + 1; i != h; i = i + 1 == hash->slots ? 0 : i + 1) {
    if (slot[i].key == 0) {
      if (slot[i].value == 0) return -1;  // empty: the end of the walk
      continue;                           // tombstone
    }
    if (match.Matches(slot[i])) return i;
  }
  return -1;
}

struct SetSlot {
  int64_t index;  // -1 when no slot is free
  bool exists;    // the slot holds key already
};

// Slot for storing key: the one that holds it, else the home slot when it is
// empty, else the first slot after it without a key (a tombstone in the home
// slot itself is not taken).
inline SetSlot FindSetSlot(const TLIBSZHASH *hash, const char *key) {
  int64_t home = HomeSlot(key, hash->slots);
  if (home < 0) return {-1, false};
  uint32_t h = static_cast<uint32_t>(home);
  const TLIBSZHASHSLOT *slot = hash->slot;
  if (IsEmpty(slot[h])) return {h, false};
  KeyMatcher match(hash, key);
  if (slot[h].key != 0 && match.Matches(slot[h])) return {h, true};
  int64_t first_free = -1;
  for (uint32_t i = h + 1 == hash->slots ? 0 : h + 1; i != h; i = i + 1 == hash->slots ? 0 : i + 1) {
    if (slot[i].key == 0) {
      if (first_free < 0) first_free = i;
      if (slot[i].value == 0) break;  // empty: key is absent
      continue;
    }
    if (match.Matches(slot[i])) return {i, true};
  }
  return {first_free, false};
}

}  // namespace tavo::szhash

#endif

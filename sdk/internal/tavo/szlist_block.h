// Inside a string list block: offsets to strings, the comparisons of the
// sort modes, binary search, sorting and making room for new bytes.
//
// Include after defining TAVO_MODULE: failures are recorded in the module
// of the operation that includes this header.
#ifndef TAVO_INTERNAL_SZLIST_BLOCK_H
#define TAVO_INTERNAL_SZLIST_BLOCK_H

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "tavo/error.h"
#include "tavo/owners.h"
#include "tavosdk/szlist.h"
#include "tavosdk/unicode.h"

namespace tavo::szlist {

inline constexpr uint32_t kHeaderBytes = 24;
inline constexpr uint32_t kMinSize = 512;
inline constexpr uint32_t kMaxSize = UINT32_MAX;
static_assert(sizeof(TLIBSZLIST) == kHeaderBytes);

// 32-bit words in the appliance's byte order (big-endian), as stored.
inline uint32_t LoadBE32(const unsigned char *p) {
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | uint32_t{p[3]};
}
inline void StoreBE32(unsigned char *p, uint32_t v) {
  p[0] = static_cast<unsigned char>(v >> 24);
  p[1] = static_cast<unsigned char>(v >> 16);
  p[2] = static_cast<unsigned char>(v >> 8);
  p[3] = static_cast<unsigned char>(v);
}

inline char *Base(TLIBSZLIST *list) { return reinterpret_cast<char *>(list); }
inline const char *Base(const TLIBSZLIST *list) { return reinterpret_cast<const char *>(list); }

inline const char *StrAt(const TLIBSZLIST *list, uint32_t offset) { return Base(list) + offset; }
inline const char *Entry(const TLIBSZLIST *list, uint32_t index) { return StrAt(list, list->entry[index]); }

// Whether p points into the block (a caller passing one of the list's own
// strings back in).
inline bool Inside(const TLIBSZLIST *list, const char *p) {
  auto addr = reinterpret_cast<uintptr_t>(p);
  auto start = reinterpret_cast<uintptr_t>(list);
  return addr >= start && addr - start < list->size;
}

// Lays out an empty block of size bytes in mem (whose bytes are all 0).
inline void InitEmpty(void *mem, uint32_t size, uint32_t mode) {
  auto *list = static_cast<TLIBSZLIST *>(mem);
  list->size = size;
  list->count = 0;
  list->free = size - kHeaderBytes;
  list->mode = mode;
  list->low = size;
  list->empty = size - 1;
}

inline bool IsKnownMode(uint32_t mode) {
  return mode == SZLIST_UNSORTED || mode == SZLIST_SORTED || mode == SZLIST_SORTED_NOCASE;
}

// Order of two strings in a sorted mode: <0, 0, >0, or kCompareFailed when
// the case-insensitive comparison fails.
inline constexpr int kCompareFailed = -2;
inline int Compare(uint32_t mode, const char *a, const char *b) {
  if (mode == SZLIST_SORTED_NOCASE) {
    int r = TLIBUnicodeUTF8StrCaseCmp(a, b);
    return r == -2 ? kCompareFailed : r;
  }
  int r = std::strcmp(a, b);
  return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

struct SearchResult {
  uint32_t index;  // the equal entry, or the place that keeps the order
  bool found;
};

// Binary search of a sorted list. A failed comparison stops the search where
// it stands.
inline SearchResult Search(const TLIBSZLIST *list, const char *str) {
  uint32_t lo = 0;
  uint32_t hi = list->count;  // search [lo, hi)
  while (lo < hi) {
    uint32_t mid = lo + (hi - lo) / 2;
    int c = Compare(list->mode, str, Entry(list, mid));
    if (c == kCompareFailed) break;
    if (c == 0) return {mid, true};
    if (c < 0) {
      hi = mid;
    } else {
      lo = mid + 1;
    }
  }
  return {lo, false};
}

// Sorts the entries by the list's mode. The case-insensitive comparison can
// fail, so that order is not guaranteed to be consistent: a merge sort keeps
// every access in range whatever the comparison answers.
[[nodiscard]] inline bool SortEntries(TLIBSZLIST *list) {
  uint32_t n = list->count;
  if (n < 2 || list->mode == SZLIST_UNSORTED) return true;
  const char *base = Base(list);
  if (list->mode == SZLIST_SORTED) {
    std::sort(list->entry, list->entry + n,
              [base](uint32_t a, uint32_t b) { return std::strcmp(base + a, base + b) < 0; });
    return true;
  }
  MallocPtr<uint32_t> tmp = AllocBlock<uint32_t>(n);
  if (!tmp) return false;
  uint32_t *src = list->entry;
  uint32_t *dst = tmp.get();
  for (uint32_t width = 1; width < n; width *= 2) {
    for (uint32_t lo = 0; lo < n; lo += 2 * width) {
      uint32_t mid = std::min(lo + width, n);
      uint32_t hi = std::min(lo + 2 * width, n);
      uint32_t i = lo, j = mid, k = lo;
      while (i < mid && j < hi) {
        // Take from the right only when it sorts strictly before the left.
        dst[k++] = Compare(list->mode, base + src[j], base + src[i]) == -1 ? src[j++] : src[i++];
      }
      while (i < mid) dst[k++] = src[i++];
      while (j < hi) dst[k++] = src[j++];
    }
    std::swap(src, dst);
  }
  if (src != list->entry) std::memcpy(list->entry, src, sizeof(uint32_t) * n);
  return true;
}

// A private copy of a string the caller took from the list itself, made
// before the block can move under it.
class StrKeeper {
 public:
  StrKeeper() = default;
  // Copies str when it lies inside list. False when the copy cannot be made.
  [[nodiscard]] bool Keep(const TLIBSZLIST *list, const char *&str, size_t len) {
    if (!Inside(list, str)) return true;
    copy_.reset(static_cast<char *>(std::malloc(len + 1)));
    if (!copy_) return false;
    std::memcpy(copy_.get(), str, len + 1);
    str = copy_.get();
    return true;
  }

 private:
  MallocPtr<char> copy_ = OwnMalloc<char>(nullptr);
};

// Expands *plist until it has need bytes free, replacing *plist after each
// successful expansion. Records ERR_OUT_OF_MEMORY and returns false when an
// expansion fails (*plist then holds the last block that was made) or when
// no block of 32-bit words could ever hold the bytes (nothing is changed).
[[nodiscard]] inline bool MakeRoom(TLIBSZLIST **plist, uint64_t need) {
  TLIBSZLIST *list = *plist;
  if (list->free >= need) return true;
  uint64_t used = uint64_t{list->size} - list->free;
  if (used + need > kMaxSize) {
    TAVO_ERR(ERR_OUT_OF_MEMORY);
    return false;
  }
  while (list->free < need) {
    TLIBSZLIST *bigger = TLIBSzListExpand(list);
    if (bigger == nullptr) {
      TAVO_ERR(ERR_OUT_OF_MEMORY);
      return false;
    }
    *plist = list = bigger;
  }
  return true;
}

// Takes len + 1 bytes below low and copies str with its terminator there;
// returns the new string's offset. The caller has made sure of the room and
// accounts for it in free.
inline uint32_t PlaceString(TLIBSZLIST *list, const char *str, size_t len) {
  list->low -= static_cast<uint32_t>(len + 1);
  std::memmove(Base(list) + list->low, str, len + 1);
  return list->low;
}

}  // namespace tavo::szlist

#endif

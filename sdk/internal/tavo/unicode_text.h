// State and text buffers shared by the Unicode case helpers.
#ifndef TAVO_INTERNAL_UNICODE_TEXT_H
#define TAVO_INTERNAL_UNICODE_TEXT_H

#include <unicode/ucasemap.h>
#include <unicode/ucol.h>
#include <unicode/ustring.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "tavo/owners.h"
#include "tavosdk/base.h"

namespace tavo {

// Process-wide Unicode state, created on first use and never released.
struct UnicodeState {
  static constexpr std::size_t kLocaleSize = 32;
  char locale[kLocaleSize] = {};           // "" is the root locale
  bool locale_valid = false;               // locale was found among the supported names
  UCollator *collator = nullptr;           // opened for locale on first use
  UCaseMap *case_map = nullptr;            // UTF-8 case mapping, opened on first use
  char case_map_locale[kLocaleSize] = {};  // the locale case_map was opened for
};

// The single instance; plain global data (the programs are single-threaded).
UnicodeState &GlobalUnicodeState();

// Capacity of mult * len + 1 elements, kept within what ICU can address;
// every buffer sized this way holds the worst case it is meant for, so the
// cap only matters for texts ICU cannot take anyway.
constexpr int32_t BufferUnits(std::size_t len, std::size_t mult) {
  constexpr std::size_t kMax = INT32_MAX;
  return len > (kMax - 1) / mult ? INT32_MAX : static_cast<int32_t>(mult * len + 1);
}

// A working buffer for one call: short texts stay in the object itself
// (on the caller's stack), longer ones get a heap block.
template <typename T, int32_t kInline>
class ScratchBuffer {
 public:
  ScratchBuffer() = default;
  ScratchBuffer(const ScratchBuffer &) = delete;
  ScratchBuffer &operator=(const ScratchBuffer &) = delete;

  // Makes room for count elements, dropping the contents. False when the
  // heap block cannot be had.
  [[nodiscard]] bool Reserve(int32_t count) {
    if (count <= capacity_) return true;
    heap_ = AllocBlock<T>(static_cast<std::size_t>(count));
    if (!heap_) return false;
    data_ = heap_.get();
    capacity_ = count;
    return true;
  }
  T *data() { return data_; }
  const T *data() const { return data_; }
  int32_t capacity() const { return capacity_; }

 private:
  T inline_[kInline];
  MallocPtr<T> heap_{nullptr, &std::free};
  T *data_ = inline_;
  int32_t capacity_ = kInline;
};

// UTF-16 text of a known length in a scratch buffer.
struct Utf16Text {
  ScratchBuffer<UChar, 256> units;
  int32_t len = 0;
};

// Converts text (len bytes) to UTF-16 with room for 2 * len + 1 units.
// Returns 0, ERR_OUT_OF_MEMORY, or ERR_FAILED for text that is not valid
// UTF-8 or too long for ICU.
[[nodiscard]] inline int Utf8ToUtf16(const char *text, std::size_t len, Utf16Text &out) {
  if (len >= INT32_MAX) return ERR_FAILED;
  if (!out.units.Reserve(BufferUnits(len, 2))) return ERR_OUT_OF_MEMORY;
  UErrorCode ec = U_ZERO_ERROR;
  u_strFromUTF8(out.units.data(), out.units.capacity(), &out.len, text, static_cast<int32_t>(len), &ec);
  return U_FAILURE(ec) ? ERR_FAILED : 0;
}

// The case mapping of TLIBUnicodeUTF16StrUpper for a text of known length
// in the given locale: into out with room for 2 * len + 1 units, then, when
// ICU needs more, once more with room for exactly the result and its
// terminator. Returns 0, ERR_OUT_OF_MEMORY or ERR_FAILED.
[[nodiscard]] inline int UpperUtf16(const Utf16Text &text, const char *locale, Utf16Text &out) {
  if (!out.units.Reserve(BufferUnits(static_cast<std::size_t>(text.len), 2))) return ERR_OUT_OF_MEMORY;
  UErrorCode ec = U_ZERO_ERROR;
  out.len = u_strToUpper(out.units.data(), out.units.capacity(), text.units.data(), text.len, locale, &ec);
  if (U_SUCCESS(ec) && out.len < out.units.capacity()) return 0;
  if ((U_SUCCESS(ec) || ec == U_BUFFER_OVERFLOW_ERROR) && out.len >= out.units.capacity() &&
      out.len < INT32_MAX) {
    if (!out.units.Reserve(out.len + 1)) return ERR_OUT_OF_MEMORY;
    ec = U_ZERO_ERROR;
    out.len = u_strToUpper(out.units.data(), out.units.capacity(), text.units.data(), text.len, locale, &ec);
    if (U_SUCCESS(ec) && out.len < out.units.capacity()) return 0;
  }
  return ERR_FAILED;
}

}  // namespace tavo

#endif

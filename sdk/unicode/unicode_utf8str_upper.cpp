// Upper-casing of UTF-8 text into a caller's buffer of fixed size.
//
// The text is checked to be well-formed UTF-8 first (ill-formed text is
// refused before anything is written). Text whose characters have no upper
// case (ASCII aside) is its own result, ASCII text is mapped byte by byte,
// and anything else goes through ICU's UTF-8 case mapping for the current
// locale, which gives the same result as the UTF-16 route of
// TLIBUnicodeUTF16StrUpper without converting twice.
#include <cstring>
#include <string_view>

#include "tavo/unicode_text.h"
#include "tavosdk/unicode.h"

#define TAVO_MODULE "unicode_utf8str_upper"
#include "tavo/error.h"

namespace {

// What a scan of the text found.
enum class TextKind {
  kInvalid,   // not well-formed UTF-8
  kAscii,     // only ASCII
  kCaseless,  // no character outside ASCII has an upper case
  kCased,     // may hold characters whose upper case differs
};

// Blocks whose characters never change when upper-cased: CJK symbols,
// kana, Bopomofo, Hangul letters, CJK ideographs, Yi; Hangul syllables;
// half-width kana and Hangul; CJK ideographs beyond the BMP.
constexpr bool Caseless(char32_t c) {
  return (c >= 0x3000 && c < 0xA000) || (c >= 0xAC00 && c < 0xD7A4) || (c >= 0xFF61 && c < 0xFFE0) ||
         (c >= 0x20000 && c < 0x3FFFE);
}

// Checks well-formedness (no overlong forms, no surrogates, nothing above
// U+10FFFF) and classifies the text.
TextKind Scan(std::string_view text) {
  const auto *p = reinterpret_cast<const unsigned char *>(text.data());
  const unsigned char *end = p + text.size();
  bool ascii = true;
  bool cased = false;
  while (p < end) {
    unsigned char b = *p;
    if (b < 0x80) {
      ++p;
      continue;
    }
    ascii = false;
    int extra;
    char32_t c;
    unsigned char lo = 0x80, hi = 0xBF;  // range of the second byte
    if (b >= 0xC2 && b <= 0xDF) {
      extra = 1;
      c = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
      extra = 2;
      c = b & 0x0F;
      if (b == 0xE0) lo = 0xA0;
      if (b == 0xED) hi = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      extra = 3;
      c = b & 0x07;
      if (b == 0xF0) lo = 0x90;
      if (b == 0xF4) hi = 0x8F;
    } else {
      return TextKind::kInvalid;
    }
    if (end - p <= extra) return TextKind::kInvalid;
    if (p[1] < lo || p[1] > hi) return TextKind::kInvalid;
    for (int i = 1; i <= extra; ++i) {
      if ((p[i] & 0xC0) != 0x80) return TextKind::kInvalid;
      c = (c << 6) | (p[i] & 0x3F);
    }
    if (!Caseless(c)) cased = true;
    p += extra + 1;
  }
  if (ascii) return TextKind::kAscii;
  return cased ? TextKind::kCased : TextKind::kCaseless;
}

// The process's UTF-8 case map for locale, opened on first use and again
// when the locale changed. Null when ICU cannot open it.
UCaseMap *CaseMapFor(const char *locale) {
  tavo::UnicodeState &st = tavo::GlobalUnicodeState();
  if (st.case_map != nullptr && std::strcmp(st.case_map_locale, locale) == 0) return st.case_map;
  UErrorCode ec = U_ZERO_ERROR;
  UCaseMap *map = ucasemap_open(locale, 0, &ec);
  if (U_FAILURE(ec) || map == nullptr) {
    if (map != nullptr) ucasemap_close(map);
    return nullptr;
  }
  if (st.case_map != nullptr) ucasemap_close(st.case_map);
  st.case_map = map;
  std::strncpy(st.case_map_locale, locale, sizeof st.case_map_locale - 1);
  return map;
}

// Upper-cases text into out (size bytes, size > 0) by the output
// convention; returns the full length, or -1 with the error recorded.
int UpperCased(UCaseMap *map, std::string_view text, char *out, int size) {
  const auto n = static_cast<int32_t>(text.size());
  UErrorCode ec = U_ZERO_ERROR;
  int32_t len = ucasemap_utf8ToUpper(map, out, size, text.data(), n, &ec);
  if (U_SUCCESS(ec) && len < size) return len;
  if (ec != U_BUFFER_OVERFLOW_ERROR && ec != U_STRING_NOT_TERMINATED_WARNING && U_FAILURE(ec)) {
    TAVO_ERR(ERR_FAILED);
    return -1;
  }
  out[0] = '\0';
  return len;
}

// The length of the upper-cased text without keeping it.
int UpperCasedLength(UCaseMap *map, std::string_view text) {
  tavo::ScratchBuffer<char, 768> scratch;
  if (!scratch.Reserve(tavo::BufferUnits(text.size(), 3))) {
    TAVO_ERR(ERR_OUT_OF_MEMORY);
    return -1;
  }
  int len = UpperCased(map, text, scratch.data(), scratch.capacity());
  if (len >= scratch.capacity()) {
    // More than three bytes for every byte: ICU said how much it needs.
    if (!scratch.Reserve(len + 1)) {
      TAVO_ERR(ERR_OUT_OF_MEMORY);
      return -1;
    }
    len = UpperCased(map, text, scratch.data(), scratch.capacity());
  }
  return len;
}

// Delivers a result that has the text's own length (ASCII or caseless).
int DeliverSameLength(std::string_view text, bool ascii, char *out, int size) {
  const auto len = static_cast<int>(text.size());
  if (size == 0) return len;
  if (len >= size) {
    out[0] = '\0';
    return len;
  }
  if (ascii) {
    for (int i = 0; i < len; ++i) {
      char c = text[static_cast<std::size_t>(i)];
      out[i] = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    }
  } else {
    std::memcpy(out, text.data(), text.size());
  }
  out[len] = '\0';
  return len;
}

}  // namespace

extern "C" {

int TLIBUnicodeUTF8StrUpper(const char *text, char *out, int size) {
  if (text == nullptr || size < 0 || (out == nullptr && size > 0)) {
    TAVO_ERR(ERR_BAD_PARAMETER);
    return -1;
  }
  std::string_view input(text);
  if (input.empty()) {
    if (size > 0) out[0] = '\0';
    return 0;
  }
  if (input.size() >= INT32_MAX / 3) {
    TAVO_ERR(ERR_FAILED);
    return -1;
  }

  TextKind kind = Scan(input);
  if (kind == TextKind::kInvalid) {
    TAVO_ERR(ERR_FAILED);
    return -1;
  }
  const char *locale = nullptr;
  if (TLIBUnicodeGetLocale(nullptr, &locale) != 1) return -1;
  if (kind != TextKind::kCased) return DeliverSameLength(input, kind == TextKind::kAscii, out, size);

  UCaseMap *map = CaseMapFor(locale);
  if (map == nullptr) {
    TAVO_ERR(ERR_FAILED);
    return -1;
  }
  if (size == 0) return UpperCasedLength(map, input);
  return UpperCased(map, input, out, size);
}

}  // extern "C"

// Case-insensitive comparison of UTF-8 texts in the locale's collation order.
#include <cstring>
#include <utility>

#include "tavo/unicode_text.h"
#include "tavosdk/unicode.h"

// Compares two UTF-8 texts without regard to case by converting each to UTF-16, upper-casing it
// for the current locale and ordering the two upper forms with the collator. UpperForm stops at
// the first failing step and passes on that step's code. The exported function returns -1, 0 or 1
// for the order, and -2 for any failure.
#define TAVO_MODULE "unicode_utf8str_case_cmp"
#include "tavo/error.h"

namespace {

// Upper-cased UTF-16 form of text. Returns 0 or the code to record.
[[nodiscard]] int UpperForm(const char *text, const char *locale, tavo::Utf16Text &upper) {
  tavo::Utf16Text utf16;
  if (int rc = tavo::Utf8ToUtf16(text, std::strlen(text), utf16); rc != 0) return rc;
  return tavo::UpperUtf16(utf16, locale, upper);
}

}  // namespace

extern "C" {

int TLIBUnicodeUTF8StrCaseCmp(const char *a, const char *b) {
  if (a == nullptr || b == nullptr) {
    TAVO_ERR(ERR_BAD_PARAMETER);
    return -2;
  }
  UCollator *collator = TLIBUnicodeOpenCollator();
  if (collator == nullptr) return -2;
  const char *locale = nullptr;
  if (TLIBUnicodeGetLocale(nullptr, &locale) != 1) return -2;

  tavo::Utf16Text upper_a;
  tavo::Utf16Text upper_b;
  // The text a is handled before b. A failure in either records its code and returns -2, which no
  // order result can equal.
  for (auto [text, upper] : {std::pair{a, &upper_a}, std::pair{b, &upper_b}}) {
    if (int rc = UpperForm(text, locale, *upper); rc != 0) {
      TAVO_ERR(rc);
      return -2;
    }
  }

  UCollationResult order =
      ucol_strcoll(collator, upper_a.units.data(), upper_a.len, upper_b.units.data(), upper_b.len);
  // For example, "abc" and "ABD" upper-case to "ABC" and "ABD", the collator gives UCOL_LESS, and
  // the result is -1.
  return order == UCOL_LESS ? -1 : order == UCOL_GREATER ? 1 : 0;
}

}  // extern "C"

// The process's collator: opened once for the current locale, then reused
// for the life of the process.
#include "tavo/unicode_text.h"
#include "tavosdk/unicode.h"

#define TAVO_MODULE "unicode_open_collator"
#include "tavo/error.h"

extern "C" {

UCollator *TLIBUnicodeOpenCollator(void) {
  tavo::UnicodeState &st = tavo::GlobalUnicodeState();
  if (st.collator != nullptr) return st.collator;
  const char *locale = nullptr;
  if (TLIBUnicodeGetLocale(nullptr, &locale) != 1) return nullptr;
  UErrorCode ec = U_ZERO_ERROR;
  UCollator *collator = ucol_open(locale, &ec);
  if (U_FAILURE(ec) || collator == nullptr) {
    if (collator != nullptr) ucol_close(collator);
    TAVO_ERR(ERR_OPEN_FAILED);
    return nullptr;
  }
  st.collator = collator;
  return collator;
}

}  // extern "C"

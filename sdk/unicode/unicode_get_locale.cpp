// The process's locale for case mapping and collation, checked once against
// the supported names.
#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>

#include "tavo/unicode_text.h"
#include "tavosdk/unicode.h"

#define TAVO_MODULE "unicode_get_locale"
#include "tavo/error.h"

namespace tavo {

UnicodeState &GlobalUnicodeState() {
  static UnicodeState state;
  return state;
}

}  // namespace tavo

namespace {

constexpr std::array<std::string_view, 11> kSupportedLocales = {
    "", "de_DE", "en_US", "es_ES", "fr_FR", "it_IT", "ja_JP", "ko_KR", "pt_BR", "zh__PINYIN", "zh_TW_STROKE",
};

}  // namespace

extern "C" {

int TLIBUnicodeGetLocale(void * /*reserved*/, const char **locale) {
  if (locale == nullptr) {
    TAVO_ERR(ERR_BAD_PARAMETER);
    return -1;
  }
  tavo::UnicodeState &st = tavo::GlobalUnicodeState();
  if (!st.locale_valid) {
    std::string_view name(st.locale, strnlen(st.locale, sizeof st.locale));
    // A name that fills the whole field has no terminator: never valid.
    bool found =
        name.size() < sizeof st.locale &&
        std::find(kSupportedLocales.begin(), kSupportedLocales.end(), name) != kSupportedLocales.end();
    if (!found) {
      TAVO_ERR(ERR_NOT_FOUND);
      return -1;
    }
    st.locale_valid = true;
  }
  *locale = st.locale;
  return 1;
}

}  // extern "C"

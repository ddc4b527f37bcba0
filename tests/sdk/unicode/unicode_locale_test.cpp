/*
 * Tests the locale lookup and the collator cache by writing directly into the process-wide unicode
 * state and calling the public functions. Any test that changes or needs a fresh state runs inside
 * InChild, so its changes die with the child. Supported names must open a collator and let
 * comparison and upper-casing work. Unsupported names must make every locale-dependent call fail
 * with ERR_NOT_FOUND, while counting still works. A later test shows the collator is opened once,
 * cached in the state and returned from then on without rechecking the name.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "sdk_test_support.h"
#include "tavo/unicode_text.h"
#include "tavosdk/base.h"
#include "tavosdk/unicode.h"

namespace {

// The locale and the collator are process-wide and never released, so each
// check that needs them fresh or changed runs in a forked child.
using tavo::testing::InChild;

// snprintf truncates the name to the field and always terminates it. Clearing locale_valid marks
// the name as unchecked, so the next call that needs the locale examines the new name.
void SetLocaleName(const char *name) {
  tavo::UnicodeState &st = tavo::GlobalUnicodeState();
  std::snprintf(st.locale, sizeof st.locale, "%s", name);
  st.locale_valid = false;
}

TEST(UnicodeLocale, IsTheRootLocaleByDefault) {
  InChild([] {
    const char *locale = "unset";
    EXPECT_EQ(TLIBUnicodeGetLocale(nullptr, &locale), 1);
    EXPECT_STREQ(locale, "");
  });
}

// This test does not change the shared state, so it runs in the test process itself.
TEST(UnicodeLocale, RefusesANullReference) {
  TLIBErrSetCode(0);
  EXPECT_EQ(TLIBUnicodeGetLocale(nullptr, nullptr), -1);
  EXPECT_EQ(TLIBErrGet(), ERR_BAD_PARAMETER);
}

TEST(UnicodeLocale, EverySupportedNameIsAcceptedAndOpensACollator) {
  for (const char *name : {"de_DE", "en_US", "es_ES", "fr_FR", "it_IT", "ja_JP", "ko_KR", "pt_BR",
                           "zh__PINYIN", "zh_TW_STROKE"}) {
    SCOPED_TRACE(name);
    // Each name gets its own child, so a collator cached for one name is not what the next name's
    // check sees.
    InChild([name] {
      SetLocaleName(name);
      const char *locale = nullptr;
      ASSERT_EQ(TLIBUnicodeGetLocale(nullptr, &locale), 1);
      EXPECT_STREQ(locale, name);
      EXPECT_NE(TLIBUnicodeOpenCollator(), nullptr);
      EXPECT_EQ(TLIBUnicodeUTF8StrCaseCmp("abc", "ABC"), 0);
      // Size 0 with a null buffer is a length query: "straße" upper-cases to "STRASSE", which is 7
      // bytes.
      EXPECT_EQ(TLIBUnicodeUTF8StrUpper("straße", nullptr, 0), 7);
    });
  }
}

TEST(UnicodeLocale, AnUnsupportedNameFailsEveryOperationThatNeedsIt) {
  // "de", "en_us" and "C" are refused along with "tr_TR", so a name is matched exactly, including
  // its region and its letter case.
  for (const char *name : {"tr_TR", "de", "en_us", "C"}) {
    SCOPED_TRACE(name);
    InChild([name] {
      SetLocaleName(name);
      TLIBErrSetCode(0);
      const char *locale = nullptr;
      EXPECT_EQ(TLIBUnicodeGetLocale(nullptr, &locale), -1);
      EXPECT_EQ(TLIBErrGet(), ERR_NOT_FOUND);
      EXPECT_STREQ(TLIBErrGetFile(), "unicode_get_locale");

      TLIBErrSetCode(0);
      EXPECT_EQ(TLIBUnicodeOpenCollator(), nullptr);
      EXPECT_EQ(TLIBErrGet(), ERR_NOT_FOUND);

      TLIBErrSetCode(0);
      char out[16] = "keep";
      EXPECT_EQ(TLIBUnicodeUTF8StrUpper("abc", out, sizeof out), -1);
      EXPECT_EQ(TLIBErrGet(), ERR_NOT_FOUND);
      // The buffer keeps its old content, so a failed upper-casing writes nothing at all.
      EXPECT_STREQ(out, "keep");

      TLIBErrSetCode(0);
      EXPECT_EQ(TLIBUnicodeUTF8StrCaseCmp("a", "b"), -2);
      EXPECT_EQ(TLIBErrGet(), ERR_NOT_FOUND);

      // Counting needs no locale.
      EXPECT_EQ(TLIBUnicodeUTF8StrCountChar("abc"), 3);
    });
  }
}

TEST(UnicodeLocale, ANameFillingTheWholeFieldIsRefused) {
  InChild([] {
    tavo::UnicodeState &st = tavo::GlobalUnicodeState();
    // The lookup must not read past the field. A name with no terminator is expected to be
    // refused.
    std::memset(st.locale, 'a', sizeof st.locale);  // no terminator
    const char *locale = nullptr;
    EXPECT_EQ(TLIBUnicodeGetLocale(nullptr, &locale), -1);
    EXPECT_EQ(TLIBErrGet(), ERR_NOT_FOUND);
  });
}

TEST(UnicodeCollator, IsOpenedOnceAndReused) {
  InChild([] {
    const tavo::UnicodeState &st = tavo::GlobalUnicodeState();
    // The child starts from an untouched state, so no collator is open yet.
    ASSERT_EQ(st.collator, nullptr);
    UCollator *first = TLIBUnicodeOpenCollator();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(st.collator, first);
    EXPECT_EQ(TLIBUnicodeOpenCollator(), first);
    // -1 here comes from collation order: byte order would put "a" after "B".
    EXPECT_EQ(TLIBUnicodeUTF8StrCaseCmp("a", "B"), -1);
    EXPECT_EQ(TLIBUnicodeOpenCollator(), first);  // comparing reused it too

    // Once open, the collator is handed out without looking at the locale
    // again: even a name that would now be refused does not reopen it.
    SetLocaleName("xx_XX");
    EXPECT_EQ(TLIBUnicodeOpenCollator(), first);
  });
}

}  // namespace

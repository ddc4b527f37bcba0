/*
 * Checks the UTF-8 case-insensitive comparison and the code point counter against tables of
 * expected results. Each comparison pair is run in both orders. A sort test checks that the
 * comparison yields an alphabetical order regardless of case. The error tests expect a dedicated
 * failure value, an error code and the reporting function's name in the error state.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "tavosdk/base.h"
#include "tavosdk/unicode.h"

namespace {

// The results are exact values, either -1 or 0, so the reversed call is expected to give exactly 1
// or 0. A comparison that returned other magnitudes would fail even with the right sign.
struct CmpCase {
  const char *a;
  const char *b;
  int result;  // of (a, b); (b, a) must give the opposite
};

const CmpCase kCmpCases[] = {
    {"abc", "ABC", 0},      {"straße", "STRASSE", 0},  // equal once upper-cased
    {"ǆ", "Ǆ", 0},          {"", "", 0},
    {"日本", "日本", 0},    {"a", "B", -1},            // byte order would put "a" after "B"
    {"é", "f", -1},                                    // and "é" after "f"
    {"Äpfel", "zebra", -1}, {"resume", "résumé", -1},  // accents still count
    {"abc", "abd", -1},     {"ab", "abc", -1},
    {"", "a", -1},          {"user10", "user9", -1},  // digits compare one by one
};

// This is found by argument-dependent lookup, so gtest names each instance by its two texts
// instead of dumping the struct's bytes.
void PrintTo(const CmpCase &c, std::ostream *os) { *os << '"' << c.a << "\" vs \"" << c.b << '"'; }

class UnicodeCaseCmp : public ::testing::TestWithParam<CmpCase> {};

TEST_P(UnicodeCaseCmp, OrdersIgnoringCaseInCollationOrder) {
  const CmpCase &c = GetParam();
  EXPECT_EQ(TLIBUnicodeUTF8StrCaseCmp(c.a, c.b), c.result);
  // For the equal cases, -0 is 0, so this also checks that equality holds in both directions.
  EXPECT_EQ(TLIBUnicodeUTF8StrCaseCmp(c.b, c.a), -c.result);
}

INSTANTIATE_TEST_SUITE_P(Pairs, UnicodeCaseCmp, ::testing::ValuesIn(kCmpCases));

TEST(UnicodeCaseCmpOrder, SortsNamesAlphabeticallyWhateverTheirCase) {
  std::vector<std::string> names = {"zoo", "Éclair", "apple", "Banana", "éclat", "ZEBRA"};
  // std::sort needs a strict weak ordering. Only negative results count as less, so
  // equal-comparing names may end up in either order. None of the expected neighbours compare
  // equal, so the expected order is fully determined.
  std::sort(names.begin(), names.end(), [](const std::string &x, const std::string &y) {
    return TLIBUnicodeUTF8StrCaseCmp(x.c_str(), y.c_str()) < 0;
  });
  // "Éclair" comes before "éclat" because 'i' sorts before 't' once case and accent are set aside,
  // not because of their first bytes.
  EXPECT_EQ(names, (std::vector<std::string>{"apple", "Banana", "Éclair", "éclat", "ZEBRA", "zoo"}));
}

// Errors return -2 rather than -1, because -1 is a valid ordering result.
TEST(UnicodeCaseCmpErrors, RefusesNullAndInvalidText) {
  struct {
    const char *a;
    const char *b;
    int code;
  } const cases[] = {
      {nullptr, "a", ERR_BAD_PARAMETER},     {"a", nullptr, ERR_BAD_PARAMETER},
      {nullptr, nullptr, ERR_BAD_PARAMETER}, {"\xff", "a", ERR_FAILED},
      {"a", "ab\xc3", ERR_FAILED},           {"\xed\xa0\x80", "\xed\xa0\x80", ERR_FAILED},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.a) + " " + ::testing::PrintToString(c.b));
    // The code is reset first so that a code left over from an earlier case cannot satisfy the
    // check.
    TLIBErrSetCode(0);
    EXPECT_EQ(TLIBUnicodeUTF8StrCaseCmp(c.a, c.b), -2);
    EXPECT_EQ(TLIBErrGet(), c.code);
    EXPECT_STREQ(TLIBErrGetFile(), "unicode_utf8str_case_cmp");
  }
}

struct CountCase {
  const char *text;
  int chars;
};

// The counts are in code points, not bytes or UTF-16 units. For example, "日本" is 6 bytes but 2
// code points.
const CountCase kCountCases[] = {
    {"", 0},       {"a", 1},         {"日本", 2},  // 6 bytes
    {"straße", 6},                                 // 7 bytes
    {"😀", 1},                                      // a surrogate pair counts once
    {"a😀b😀", 4},   {"e\xcc\x81", 2},               // a combining mark is a code point of its own
};

TEST(UnicodeCountChar, CountsCodePoints) {
  for (const CountCase &c : kCountCases) {
    EXPECT_EQ(TLIBUnicodeUTF8StrCountChar(c.text), c.chars) << c.text;
  }
}

TEST(UnicodeCountChar, RefusesNullAndInvalidText) {
  struct {
    const char *text;
    int code;
  } const cases[] = {
      {nullptr, ERR_BAD_PARAMETER},
      {"\xff", ERR_FAILED},
      {"日\xe6\x9c", ERR_FAILED},  // second character cut short
      {"\xc0\xaf", ERR_FAILED},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.text));
    TLIBErrSetCode(0);
    // Counts are never negative, so -1 is free to signal failure here, unlike the comparison's -2.
    EXPECT_EQ(TLIBUnicodeUTF8StrCountChar(c.text), -1);
    EXPECT_EQ(TLIBErrGet(), c.code);
    EXPECT_STREQ(TLIBErrGetFile(), "unicode_utf8str_count_char");
  }
}

}  // namespace

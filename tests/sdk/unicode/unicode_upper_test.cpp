#include <gtest/gtest.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>

#include <cstdlib>
#include <cstring>
#include <ostream>
#include <string>

#include "tavosdk/base.h"
#include "tavosdk/unicode.h"

namespace {

// Upper case of "ΐ": capital iota, diaeresis, acute (no precomposed form).
#define UPPER_IOTA_DT "\u0399\u0308\u0301"

struct UpperCase {
  const char *text;
  const char *upper;
};

// Upper-casing may change the byte length either way (one code point can
// become several), so the length is checked against the expected text.
const UpperCase kUpperCases[] = {
    {"straße", "STRASSE"},
    {"ß", "SS"},
    {"admin_01", "ADMIN_01"},
    {"Müller-Lüdenscheid", "MÜLLER-LÜDENSCHEID"},
    {"ǆemal", "ǄEMAL"},    // digraph: title and upper case differ
    {"ı", "I"},            // 2 bytes become 1
    {"ŉ", "ʼN"},           // 2 bytes become 3
    {"ǰ", "J\u030C"},      // letter and combining mark
    {"ΐ", UPPER_IOTA_DT},  // one UTF-16 unit becomes three
    {"ΐΐΐΐ", UPPER_IOTA_DT UPPER_IOTA_DT UPPER_IOTA_DT UPPER_IOTA_DT},  // over twice the units
    {"ﬃx", "FFIX"},                                                     // ligature
    {"日本", "日本"},                                                   // no case
    {"a😀b", "A😀B"},                                                     // outside the BMP
};

void PrintTo(const UpperCase &c, std::ostream *os) { *os << c.text; }

class UnicodeUtf8Upper : public ::testing::TestWithParam<UpperCase> {};

TEST_P(UnicodeUtf8Upper, GivesTheUpperCasedTextAndItsLength) {
  const UpperCase &c = GetParam();
  const int expected_len = static_cast<int>(std::strlen(c.upper));
  EXPECT_EQ(TLIBUnicodeUTF8StrUpper(c.text, nullptr, 0), expected_len);
  char out[64];
  std::memset(out, 'x', sizeof out);
  ASSERT_EQ(TLIBUnicodeUTF8StrUpper(c.text, out, sizeof out), expected_len);
  EXPECT_STREQ(out, c.upper);
}

INSTANTIATE_TEST_SUITE_P(Texts, UnicodeUtf8Upper, ::testing::ValuesIn(kUpperCases));

struct SizeCase {
  const char *text;
  int size;
  int result;
  const char *out;
};

// The result is always the full length; the text is delivered only when it
// fits with its terminator, otherwise the output is the empty string.
const SizeCase kSizeCases[] = {
    {"straße", 7, 7, ""},  // 7 bytes in, 7 out: no room for the terminator
    {"straße", 8, 7, "STRASSE"}, {"straße", 1, 7, ""}, {"ŉ", 3, 3, ""},  // 2 bytes in, 3 out
    {"ŉ", 4, 3, "ʼN"},           {"", 1, 0, ""},       {"", 5, 0, ""},
};

TEST(UnicodeUtf8UpperOutput, DeliversOnlyWhatFitsWithItsTerminator) {
  for (const SizeCase &c : kSizeCases) {
    SCOPED_TRACE(std::string(c.text) + " size " + std::to_string(c.size));
    char buf[16];
    std::memset(buf, 'x', sizeof buf);
    EXPECT_EQ(TLIBUnicodeUTF8StrUpper(c.text, buf, c.size), c.result);
    EXPECT_STREQ(buf, c.out);
    for (int i = c.size; i < static_cast<int>(sizeof buf); ++i) {
      ASSERT_EQ(buf[i], 'x') << "byte " << i << " is beyond the given size";
    }
  }
}

TEST(UnicodeUtf8UpperOutput, SizeZeroIsALengthQueryThatWritesNothing) {
  char buf[4] = {'x', 'x', 'x', 'x'};
  EXPECT_EQ(TLIBUnicodeUTF8StrUpper("straße", buf, 0), 7);
  EXPECT_EQ(std::string(buf, sizeof buf), "xxxx");
  EXPECT_EQ(TLIBUnicodeUTF8StrUpper("straße", nullptr, 0), 7);
  EXPECT_EQ(TLIBUnicodeUTF8StrUpper("", nullptr, 0), 0);
}

TEST(UnicodeUtf8UpperOutput, LongTextIsConvertedWhole) {
  std::string text;
  std::string upper;
  for (int i = 0; i < 5000; ++i) {
    text += "aßΐ日";
    upper += "ASS" UPPER_IOTA_DT "日";
  }
  ASSERT_EQ(TLIBUnicodeUTF8StrUpper(text.c_str(), nullptr, 0), static_cast<int>(upper.size()));
  std::string out(upper.size() + 1, 'x');
  ASSERT_EQ(TLIBUnicodeUTF8StrUpper(text.c_str(), out.data(), static_cast<int>(out.size())),
            static_cast<int>(upper.size()));
  EXPECT_EQ(std::string(out.c_str()), upper);
}

TEST(UnicodeUtf8UpperErrors, RefusesBadArguments) {
  char buf[8] = "keep";
  struct {
    const char *text;
    char *out;
    int size;
  } const cases[] = {
      {nullptr, buf, sizeof buf},
      {nullptr, nullptr, 0},
      {"abc", buf, -1},
      {"abc", nullptr, 4},
  };
  for (const auto &c : cases) {
    TLIBErrSetCode(0);
    EXPECT_EQ(TLIBUnicodeUTF8StrUpper(c.text, c.out, c.size), -1);
    EXPECT_EQ(TLIBErrGet(), ERR_BAD_PARAMETER);
    EXPECT_STREQ(TLIBErrGetFile(), "unicode_utf8str_upper");
  }
  EXPECT_STREQ(buf, "keep");
}

// Malformed UTF-8 is refused as a failed conversion, never passed through.
const char *const kInvalidUtf8[] = {
    "\xff",              // never valid
    "\x80",              // lone continuation byte
    "ab\xc3",            // truncated sequence at the end
    "\xc3(",             // truncated sequence in the middle
    "\xc0\xaf",          // overlong "/"
    "\xed\xa0\x80",      // encoded surrogate
    "\xf4\x90\x80\x80",  // beyond U+10FFFF
};

TEST(UnicodeUtf8UpperErrors, RefusesInvalidUtf8) {
  for (const char *text : kInvalidUtf8) {
    SCOPED_TRACE(::testing::PrintToString(text));
    TLIBErrSetCode(0);
    char buf[16] = "keep";
    EXPECT_EQ(TLIBUnicodeUTF8StrUpper(text, buf, sizeof buf), -1);
    EXPECT_EQ(TLIBErrGet(), ERR_FAILED);
    EXPECT_STREQ(TLIBErrGetFile(), "unicode_utf8str_upper");
    EXPECT_STREQ(buf, "keep");
  }
}

// A heap block of UTF-16 units as the UTF-16 upper-casing takes it.
struct HeapUnits {
  explicit HeapUnits(int units) : p(static_cast<UChar *>(std::malloc(sizeof(UChar) * units))) {}
  ~HeapUnits() { std::free(p); }
  HeapUnits(const HeapUnits &) = delete;
  HeapUnits &operator=(const HeapUnits &) = delete;
  UChar *p;
};

struct Utf16Case {
  const char16_t *text;
  int capacity;
  const char16_t *upper;
};

const Utf16Case kUtf16Cases[] = {
    {u"straße", 16, u"STRASSE"}, {u"straße", 8, u"STRASSE"},  // exactly room for text and terminator
    {u"straße", 7, u"STRASSE"},                               // room for the text only: must still grow
    {u"straße", 2, u"STRASSE"},  {u"ΐ", 1, u"\u0399\u0308\u0301"}, {u"", 1, u""},
};

TEST(UnicodeUtf16Upper, GrowsTheBlockUntilTheTerminatedResultFits) {
  for (const Utf16Case &c : kUtf16Cases) {
    SCOPED_TRACE(c.capacity);
    HeapUnits buf(c.capacity);
    const std::u16string upper(c.upper);
    int len = TLIBUnicodeUTF16StrUpper(c.text, &buf.p, c.capacity);
    ASSERT_EQ(len, static_cast<int>(upper.size()));
    ASSERT_NE(buf.p, nullptr);
    EXPECT_EQ(std::u16string(buf.p), upper);  // read up to the terminator
  }
}

TEST(UnicodeUtf16Upper, RefusesBadArguments) {
  HeapUnits buf(4);
  UChar *null_block = nullptr;
  struct {
    const UChar *text;
    UChar **buf;
    int capacity;
  } const cases[] = {
      {nullptr, &buf.p, 4}, {u"a", nullptr, 4}, {u"a", &null_block, 4}, {u"a", &buf.p, 0}, {u"a", &buf.p, -1},
  };
  for (const auto &c : cases) {
    TLIBErrSetCode(0);
    UChar *before = c.buf != nullptr ? *c.buf : nullptr;
    EXPECT_EQ(TLIBUnicodeUTF16StrUpper(c.text, c.buf, c.capacity), -1);
    EXPECT_EQ(TLIBErrGet(), ERR_BAD_PARAMETER);
    EXPECT_STREQ(TLIBErrGetFile(), "unicode_utf16str_upper");
    if (c.buf != nullptr) {
      EXPECT_EQ(*c.buf, before);
    }
  }
}

// The UTF-8 upper-casing takes shortcuts (ASCII, blocks without case); it
// must give what the UTF-16 upper-casing gives, converted back, for every
// character, alone and behind a letter that has a case.
std::string Utf8Of(const std::u16string &units) {
  std::string out(units.size() * 3 + 1, '\0');
  int32_t len = 0;
  UErrorCode ec = U_ZERO_ERROR;
  u_strToUTF8(out.data(), static_cast<int32_t>(out.size()), &len, units.data(),
              static_cast<int32_t>(units.size()), &ec);
  if (U_FAILURE(ec)) return "<conversion failed>";
  out.resize(static_cast<std::size_t>(len));
  return out;
}

std::string UpperThroughUtf16(const std::u16string &text) {
  HeapUnits buf(4);
  std::u16string terminated = text;
  int len = TLIBUnicodeUTF16StrUpper(reinterpret_cast<const UChar *>(terminated.c_str()), &buf.p, 4);
  if (len < 0) return "<upper-casing failed>";
  return Utf8Of(std::u16string(reinterpret_cast<const char16_t *>(buf.p), static_cast<std::size_t>(len)));
}

std::string UpperThroughUtf8(const std::string &text) {
  char out[64];
  int len = TLIBUnicodeUTF8StrUpper(text.c_str(), out, sizeof out);
  if (len < 0 || len >= static_cast<int>(sizeof out)) return "<upper-casing failed>";
  return std::string(out, static_cast<std::size_t>(len));
}

TEST(UnicodeUtf8UpperEveryCharacter, AgreesWithTheUtf16UpperCasing) {
  int mismatches = 0;
  for (UChar32 c = 1; c <= 0x10FFFF && mismatches < 10; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    std::u16string one;
    if (c < 0x10000) {
      one.push_back(static_cast<char16_t>(c));
    } else {
      one.push_back(static_cast<char16_t>(U16_LEAD(c)));
      one.push_back(static_cast<char16_t>(U16_TRAIL(c)));
    }
    for (const std::u16string &text : {one, u"\u00e9" + one}) {
      std::string got = UpperThroughUtf8(Utf8Of(text));
      std::string want = UpperThroughUtf16(text);
      if (got != want) {
        ++mismatches;
        ADD_FAILURE() << "U+" << std::hex << c << ": got \"" << got << "\", want \"" << want << "\"";
      }
    }
  }
}

}  // namespace

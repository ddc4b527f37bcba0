// Code-page converters and the conversion of UTF-8 text into code pages:
// every converter of the table opens under its name, converts to the known
// bytes of its code page and behaves like ICU's converter of that page; the
// output-buffer rules and the errors.
#include <gtest/gtest.h>
#include <unicode/ucnv.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <bit>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "tavosdk/codepage.h"
#include "tavosdk/errors.h"

namespace {

using ConverterPtr = std::unique_ptr<UConverter, decltype(&ucnv_close)>;

// The converter name of each index.
constexpr const char *kNames[CODEPAGE_INDEX_COUNT] = {
    "UTF-8",
    "tavo_win_english",
    "tavo_win_greek",
    "tavo_win_westeuro",
    "tavo_win_latin2",
    "tavo_win_icelandic",
    "tavo_win_cyrillic",
    "tavo_win_japanese",
    "tavo_win_chinsimp",
    "tavo_win_korean",
    "tavo_win_chintrad",
    "tavo_win_easteuro_1250",
    "tavo_win_cyrillic_1251",
    "tavo_win_westeuro_1252",
    "tavo_win_greek_1253",
    "tavo_mac_eng_euro",
    "tavo_mac_greek",
    "tavo_mac_eng_euro",
    "tavo_mac_eng_euro",
    "tavo_mac_eng_euro",
    "tavo_mac_cyrillic",
    "tavo_mac_japanese",
    "tavo_mac_chinsimp",
    "tavo_mac_korean",
    "tavo_mac_chintrad",
    "tavo_mac_eng_euro",
    "tavo_mac_cyrillic",
    "tavo_mac_eng_euro",
    "tavo_mac_greek",
    "tavo_euc_japanese",
    "tavo_euc_chinsimp",
    "tavo_euc_korean",
    "tavo_euc_chintrad",
    "UTF-16",
};

// Converts text through TLIBUnicodeStrUTF8ToCP into a roomy buffer.
std::string Convert(int index, const std::string &text) {
  std::vector<char> out(4 * text.size() + 16, '\x55');
  int len = TLIBUnicodeStrUTF8ToCP(index, text.c_str(), out.data(), static_cast<int>(out.size()));
  if (len < 0) return "<failed>";
  return std::string(out.data(), static_cast<std::size_t>(len));
}

TEST(CodePageConverter, EveryIndexOpensItsNamedConverterOnce) {
  for (int i = 0; i < CODEPAGE_INDEX_COUNT; ++i) {
    SCOPED_TRACE(kNames[i]);
    UConverter *cnv = TLIBUnicodeOpenConvertor(i);
    ASSERT_NE(cnv, nullptr);
    UErrorCode ec = U_ZERO_ERROR;
    EXPECT_STREQ(ucnv_getName(cnv, &ec), kNames[i]);
    EXPECT_EQ(TLIBUnicodeOpenConvertor(i), cnv);  // cached
  }
}

TEST(CodePageConverter, NamesOpenThroughIcuItself) {
  ASSERT_NE(TLIBUnicodeOpenConvertor(1), nullptr);  // makes the converters known
  for (const char *name : kNames) {
    SCOPED_TRACE(name);
    UErrorCode ec = U_ZERO_ERROR;
    ConverterPtr cnv(ucnv_open(name, &ec), &ucnv_close);
    ASSERT_TRUE(U_SUCCESS(ec)) << u_errorName(ec);
    EXPECT_STREQ(ucnv_getName(cnv.get(), &ec), name);
  }
}

// ICU may have loaded its own data, and failed to find one of our names,
// before the library is first asked for a converter.
TEST(CodePageConverter, OpensAfterIcuHasLoadedItsOwnData) {
  UErrorCode ec = U_ZERO_ERROR;
  ConverterPtr standard(ucnv_open("ibm-850_P100-1995", &ec), &ucnv_close);
  ASSERT_TRUE(U_SUCCESS(ec));
  ec = U_ZERO_ERROR;
  ConverterPtr early(ucnv_open("tavo_win_westeuro", &ec), &ucnv_close);
  EXPECT_TRUE(U_FAILURE(ec));

  UConverter *cnv = TLIBUnicodeOpenConvertor(3);
  ASSERT_NE(cnv, nullptr);
  ec = U_ZERO_ERROR;
  EXPECT_STREQ(ucnv_getName(cnv, &ec), "tavo_win_westeuro");
  EXPECT_EQ(Convert(3, "é"), "\x82");
}

TEST(CodePageConverter, RefusesIndexesOutsideTheTable) {
  for (int index : {-1, static_cast<int>(CODEPAGE_INDEX_COUNT), 1000}) {
    SCOPED_TRACE(index);
    TLIBErrSetCode(0);
    EXPECT_EQ(TLIBUnicodeOpenConvertor(index), nullptr);
    EXPECT_EQ(TLIBErrGet(), ERR_BAD_PARAMETER);
    EXPECT_STREQ(TLIBErrGetFile(), "unicode_open_convertor");
  }
}

// Bytes of known characters in each code page.
struct KnownBytes {
  int index;
  const char *text;
  std::string bytes;
};

const KnownBytes kKnownBytes[] = {
    {1, "é Ä ½", "\x82 \x8E \xAB"},                  // DOS 437
    {3, "é Ä ø Ø", "\x82 \x8E \x9B \x9D"},           // DOS 850
    {2, "Ωα", "\x97\x98"},                           // DOS 737
    {4, "őČ", "\x8B\xAC"},                           // DOS 852
    {5, "Þð", "\x8D\x8C"},                           // DOS 861
    {6, "Жж", "\x86\xA6"},                           // DOS 866
    {7, "日本語", "\x93\xFA\x96\x7B\x8C\xEA"},       // Windows 932
    {7, "ｱ①～", "\xB1\x87\x40\x81\x60"},             // its half-width kana, NEC and Windows forms
    {8, "中文€", "\xD6\xD0\xCE\xC4\x80"},            // Windows 936
    {9, "한국어똠", "\xC7\xD1\xB1\xB9\xBE\xEE\x8C\x63"},  // Windows 949 (unified Hangul)
    {10, "中文", "\xA4\xA4\xA4\xE5"},                // Windows 950
    {11, "őČ", "\xF5\xC8"},                          // Windows 1250
    {12, "Ж", "\xC6"},                               // Windows 1251
    {13, "€é", "\x80\xE9"},                          // Windows 1252
    {14, "Ω", "\xD9"},                               // Windows 1253
    {15, "é€", "\x8E\xDB"},                          // Mac OS Roman with euro
    {17, "é€", "\x8E\xDB"},
    {20, "Ж", "\x86"},                               // Mac OS Cyrillic
    {26, "Ж", "\x86"},
    {21, "日本語", "\x93\xFA\x96\x7B\x8C\xEA"},      // Mac Japanese (Shift_JIS)
    {22, "中文", "\xD6\xD0\xCE\xC4"},                // Mac Simplified Chinese (EUC-CN)
    {23, "한국어", "\xC7\xD1\xB1\xB9\xBE\xEE"},      // Mac Korean (EUC-KR)
    {24, "中文", "\xA4\xA4\xA4\xE5"},                // Mac Traditional Chinese (Big5)
    {29, "日本語", "\xC6\xFC\xCB\xDC\xB8\xEC"},      // EUC-JP
    {29, "ｱ丂", "\x8E\xB1\x8F\xB0\xA1"},             // its kana and JIS X 0212 forms
    {30, "中文", "\xD6\xD0\xCE\xC4"},                // EUC-CN
    {31, "한국어", "\xC7\xD1\xB1\xB9\xBE\xEE"},      // EUC-KR
    {32, "中乂", "\xC4\xE3\x8E\xA2\xA1\xA1"},        // EUC-TW, planes 1 and 2
    {1, "a日b", "a\x7F" "b"},                        // lacking: the page's substitution byte
    {7, "A€", "A\xFC\xFC"},
};

TEST(CodePageConversion, GivesTheKnownBytesOfEachCodePage) {
  for (const KnownBytes &c : kKnownBytes) {
    SCOPED_TRACE(std::string(kNames[c.index]) + " " + c.text);
    EXPECT_EQ(Convert(c.index, c.text), c.bytes);
  }
}

TEST(CodePageConversion, IndexZeroCopiesTheTextUnchanged) {
  for (const char *text : {"", "plain", "日本語 é", "\xFF\xFE not UTF-8"}) {
    EXPECT_EQ(Convert(CODEPAGE_INDEX_UTF8, text), text);
  }
}

TEST(CodePageConversion, Utf16CarriesAByteOrderMark) {
  // In the byte order of the platform.
  const std::string expected = std::endian::native == std::endian::little ? std::string("\xFF\xFE" "A\0\xE9\0", 6)
                                                                          : std::string("\xFE\xFF\0A\0\xE9", 6);
  std::vector<char> out(16, '\x55');
  int len = TLIBUnicodeStrUTF8ToCP(CODEPAGE_INDEX_UTF16, "Aé", out.data(), static_cast<int>(out.size()));
  ASSERT_EQ(len, 6);
  EXPECT_EQ(std::string(out.data(), 6), expected);
  EXPECT_EQ(out[6], '\0');
}

TEST(CodePageConversion, EmptyTextGivesNothingInEveryCodePage) {
  for (int i = 0; i < CODEPAGE_INDEX_COUNT; ++i) {
    SCOPED_TRACE(kNames[i]);
    char out[4] = "xyz";
    EXPECT_EQ(TLIBUnicodeStrUTF8ToCP(i, "", out, sizeof out), 0);
    EXPECT_STREQ(out, "");
  }
}

// The output convention: the full length is returned always; the text is
// delivered with its terminator only when it fits with it.
TEST(CodePageConversion, DeliversOnlyWhatFitsWithItsTerminator) {
  const char *text = "日本語";  // 6 bytes in code page 932, 9 in UTF-8
  struct Case {
    int index;
    int size;
    int result;
    std::string out;
  };
  const Case cases[] = {
      {7, 0, 6, "untouched"}, {7, 6, 6, ""}, {7, 7, 6, "\x93\xFA\x96\x7B\x8C\xEA"},
      {0, 0, 9, "untouched"}, {0, 9, 9, ""}, {0, 10, 9, text},
      {7, 1, 6, ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "index " << c.index << " size " << c.size);
    std::vector<char> out(16, '\0');
    std::string marker = "untouched";
    std::copy(marker.begin(), marker.end(), out.begin());
    EXPECT_EQ(TLIBUnicodeStrUTF8ToCP(c.index, text, out.data(), c.size), c.result);
    EXPECT_STREQ(out.data(), c.out.c_str());
  }
  // A length query needs no buffer.
  EXPECT_EQ(TLIBUnicodeStrUTF8ToCP(7, text, nullptr, 0), 6);
  EXPECT_EQ(TLIBUnicodeStrUTF8ToCP(0, text, nullptr, 0), 9);
}

TEST(CodePageConversion, RefusesBadArgumentsAndBadText) {
  char out[8];
  struct Case {
    int index;
    const char *text;
    char *out;
    int size;
    int code;
  };
  const Case cases[] = {
      {1, nullptr, out, 8, ERR_BAD_PARAMETER},
      {0, nullptr, out, 8, ERR_BAD_PARAMETER},
      {1, "a", out, -1, ERR_BAD_PARAMETER},
      {1, "a", nullptr, 8, ERR_BAD_PARAMETER},
      {0, "a", nullptr, 1, ERR_BAD_PARAMETER},
      {CODEPAGE_INDEX_COUNT, "a", out, 8, ERR_BAD_PARAMETER},
      {-1, "a", out, 8, ERR_BAD_PARAMETER},
      {1, "\xC3(", out, 8, ERR_FAILED},   // broken UTF-8 sequence
      {7, "\xED\xA0\x80", out, 8, ERR_FAILED},  // encoded surrogate
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "index " << c.index << " size " << c.size);
    TLIBErrSetCode(0);
    EXPECT_EQ(TLIBUnicodeStrUTF8ToCP(c.index, c.text, c.out, c.size), -1);
    EXPECT_EQ(TLIBErrGet(), c.code);
  }
  TLIBErrSetCode(0);
  EXPECT_EQ(TLIBUnicodeStrUTF8ToCP(1, nullptr, out, 8), -1);
  EXPECT_STREQ(TLIBErrGetFile(), "unicode_str_utf8to_cp");
}

// Each built converter against ICU's converter of the same code page: every
// character encodes, and every byte sequence up to the longest character
// decodes, exactly alike (substitutions included, with and without
// fallbacks).
struct Source {
  const char *name;
  const char *icu;
};

void PrintTo(const Source &s, std::ostream *os) { *os << s.name << " from " << s.icu; }

const Source kSources[] = {
    {"tavo_win_english", "ibm-437_P100-1995"},
    {"tavo_win_greek", "ibm-737_P100-1997"},
    {"tavo_win_westeuro", "ibm-850_P100-1995"},
    {"tavo_win_latin2", "ibm-852_P100-1995"},
    {"tavo_win_icelandic", "ibm-861_P100-1995"},
    {"tavo_win_cyrillic", "ibm-866_P100-1995"},
    {"tavo_win_japanese", "windows-31j"},
    {"tavo_win_chinsimp", "windows-936"},
    {"tavo_win_korean", "windows-949"},
    {"tavo_win_chintrad", "windows-950"},
    {"tavo_win_easteuro_1250", "ibm-5346_P100-1998"},
    {"tavo_win_cyrillic_1251", "ibm-5347_P100-1998"},
    {"tavo_win_westeuro_1252", "ibm-5348_P100-1997"},
    {"tavo_win_greek_1253", "ibm-5349_P100-1998"},
    {"tavo_mac_eng_euro", "macintosh"},
    {"tavo_mac_greek", "x-mac-greek"},
    {"tavo_mac_cyrillic", "x-mac-cyrillic"},
    {"tavo_mac_japanese", "Shift_JIS"},
    {"tavo_mac_chinsimp", "EUC-CN"},
    {"tavo_mac_korean", "EUC-KR"},
    {"tavo_mac_chintrad", "Big5"},
    {"tavo_euc_japanese", "EUC-JP"},
    {"tavo_euc_chinsimp", "EUC-CN"},
    {"tavo_euc_korean", "EUC-KR"},
    {"tavo_euc_chintrad", "EUC-TW"},
};

ConverterPtr Open(const char *name) {
  UErrorCode ec = U_ZERO_ERROR;
  ConverterPtr cnv(ucnv_open(name, &ec), &ucnv_close);
  if (U_FAILURE(ec)) cnv.reset();
  return cnv;
}

std::string Encode(UConverter *cnv, const std::u16string &text) {
  std::string out(4 * text.size() + 16, '\0');
  UErrorCode ec = U_ZERO_ERROR;
  int32_t len = ucnv_fromUChars(cnv, out.data(), static_cast<int32_t>(out.size()), text.data(),
                                static_cast<int32_t>(text.size()), &ec);
  if (U_FAILURE(ec)) return "<" + std::string(u_errorName(ec)) + ">";
  out.resize(static_cast<std::size_t>(len));
  return out;
}

std::u16string Decode(UConverter *cnv, const std::string &bytes) {
  std::u16string out(bytes.size() * 2 + 4, u'\0');
  UErrorCode ec = U_ZERO_ERROR;
  int32_t len = ucnv_toUChars(cnv, out.data(), static_cast<int32_t>(out.size()), bytes.data(),
                              static_cast<int32_t>(bytes.size()), &ec);
  if (U_FAILURE(ec)) return u"<failed>";
  out.resize(static_cast<std::size_t>(len));
  return out;
}

// Every Unicode scalar value, in order.
std::u16string AllCharacters() {
  std::u16string text;
  for (UChar32 c = 0; c <= 0x10FFFF; ++c) {
    if (U_IS_SURROGATE(c)) continue;
    if (c <= 0xFFFF) {
      text.push_back(static_cast<char16_t>(c));
    } else {
      text.push_back(static_cast<char16_t>(U16_LEAD(c)));
      text.push_back(static_cast<char16_t>(U16_TRAIL(c)));
    }
  }
  return text;
}

// All byte sequences of one and two bytes, and for the EUC pages their
// three- and four-byte forms (0x8F and 0x8E with an A1-B0 plane byte).
std::vector<std::string> ByteSequences(int max_bytes) {
  std::vector<std::string> seqs;
  for (int a = 0; a < 256; ++a) {
    seqs.emplace_back(1, static_cast<char>(a));
    for (int b = 0; b < 256 && max_bytes >= 2; ++b) seqs.push_back({static_cast<char>(a), static_cast<char>(b)});
  }
  if (max_bytes >= 3) {
    for (int b = 0xA0; b < 256; ++b) {
      for (int c = 0xA0; c < 256; ++c) seqs.push_back({'\x8F', static_cast<char>(b), static_cast<char>(c)});
    }
  }
  if (max_bytes >= 4) {
    for (int p = 0xA1; p <= 0xB0; ++p) {
      for (int b = 0xA0; b < 256; ++b) {
        for (int c = 0xA0; c < 256; ++c) {
          seqs.push_back({'\x8E', static_cast<char>(p), static_cast<char>(b), static_cast<char>(c)});
        }
      }
    }
  }
  return seqs;
}

class CodePageAgainstIcu : public testing::TestWithParam<Source> {};

TEST_P(CodePageAgainstIcu, EncodesEveryCharacterAlike) {
  ASSERT_NE(TLIBUnicodeOpenConvertor(1), nullptr);  // makes the converters known
  ConverterPtr ours = Open(GetParam().name);
  ConverterPtr icu = Open(GetParam().icu);
  ASSERT_TRUE(ours && icu);
  static const std::u16string all = AllCharacters();
  for (bool fallback : {false, true}) {
    SCOPED_TRACE(fallback ? "with fallbacks" : "without fallbacks");
    ucnv_setFallback(ours.get(), fallback);
    ucnv_setFallback(icu.get(), fallback);
    std::string expected = Encode(icu.get(), all);
    std::string got = Encode(ours.get(), all);
    ASSERT_EQ(got.size(), expected.size());
    EXPECT_TRUE(got == expected);
  }
}

TEST_P(CodePageAgainstIcu, DecodesEveryByteSequenceAlike) {
  ASSERT_NE(TLIBUnicodeOpenConvertor(1), nullptr);
  ConverterPtr ours = Open(GetParam().name);
  ConverterPtr icu = Open(GetParam().icu);
  ASSERT_TRUE(ours && icu);
  ASSERT_EQ(ucnv_getMaxCharSize(ours.get()), ucnv_getMaxCharSize(icu.get()));
  int differences = 0;
  for (const std::string &seq : ByteSequences(ucnv_getMaxCharSize(icu.get()))) {
    if (Decode(ours.get(), seq) != Decode(icu.get(), seq) && ++differences <= 5) {
      ADD_FAILURE() << "bytes differ: " << testing::PrintToString(seq);
    }
  }
  EXPECT_EQ(differences, 0);
}

INSTANTIATE_TEST_SUITE_P(Each, CodePageAgainstIcu, testing::ValuesIn(kSources),
                         [](const testing::TestParamInfo<Source> &p) { return std::string(p.param.name); });

}  // namespace

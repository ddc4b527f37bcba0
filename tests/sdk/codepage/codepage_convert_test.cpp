// Code-page converters and the conversion of UTF-8 text into code pages:
// every converter of the table opens under its name, converts to the known
// bytes of its code page and converts every character and byte sequence as
// the C library's iconv does with the same page; the output-buffer rules and
// the errors.
#include <gtest/gtest.h>
#include <iconv.h>
#include <unicode/uchar.h>
#include <unicode/ucnv.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <bit>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "tavosdk/base.h"
#include "tavosdk/codepage.h"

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
    {1, "é Ä ½", "\x82 \x8E \xAB"},                       // DOS 437
    {3, "é Ä ø Ø", "\x82 \x8E \x9B \x9D"},                // DOS 850
    {2, "Ωα", "\x97\x98"},                                // DOS 737
    {4, "őČ", "\x8B\xAC"},                                // DOS 852
    {5, "Þð", "\x8D\x8C"},                                // DOS 861
    {6, "Жж", "\x86\xA6"},                                // DOS 866
    {7, "日本語", "\x93\xFA\x96\x7B\x8C\xEA"},            // Windows 932
    {7, "ｱ①～", "\xB1\x87\x40\x81\x60"},                  // its half-width kana, NEC and Windows forms
    {8, "中文€", "\xD6\xD0\xCE\xC4\x80"},                 // Windows 936
    {9, "한국어똠", "\xC7\xD1\xB1\xB9\xBE\xEE\x8C\x63"},  // Windows 949 (unified Hangul)
    {10, "中文", "\xA4\xA4\xA4\xE5"},                     // Windows 950
    {11, "őČ", "\xF5\xC8"},                               // Windows 1250
    {12, "Ж", "\xC6"},                                    // Windows 1251
    {13, "€é", "\x80\xE9"},                               // Windows 1252
    {14, "Ω", "\xD9"},                                    // Windows 1253
    {15, "é€", "\x8E\xDB"},                               // Mac OS Roman with euro
    {17, "é€", "\x8E\xDB"},
    {20, "Ж", "\x86"},  // Mac OS Cyrillic
    {26, "Ж", "\x86"},
    {21, "日本語", "\x93\xFA\x96\x7B\x8C\xEA"},  // Mac Japanese (Shift_JIS)
    {22, "中文", "\xD6\xD0\xCE\xC4"},            // Mac Simplified Chinese (EUC-CN)
    {23, "한국어", "\xC7\xD1\xB1\xB9\xBE\xEE"},  // Mac Korean (EUC-KR)
    {24, "中文", "\xA4\xA4\xA4\xE5"},            // Mac Traditional Chinese (Big5)
    {29, "日本語", "\xC6\xFC\xCB\xDC\xB8\xEC"},  // EUC-JP
    {29, "ｱ丂", "\x8E\xB1\x8F\xB0\xA1"},         // its kana and JIS X 0212 forms
    {30, "中文", "\xD6\xD0\xCE\xC4"},            // EUC-CN
    {31, "한국어", "\xC7\xD1\xB1\xB9\xBE\xEE"},  // EUC-KR
    {32, "中乂", "\xC4\xE3\x8E\xA2\xA1\xA1"},    // EUC-TW, planes 1 and 2
    {1, "a日b",
     "a\x1A"
     "b"},  // lacking: the page's substitute
    {7, "A€", "A\xFC\xFC"},
    {30, "þ€", "\x1A\xA1\xA1"},  // up to U+00FF: the single-byte one
};

TEST(CodePageConversion, GivesTheKnownBytesOfEachCodePage) {
  for (const KnownBytes &c : kKnownBytes) {
    SCOPED_TRACE(std::string(kNames[c.index]) + " " + c.text);
    EXPECT_EQ(Convert(c.index, c.text), c.bytes);
  }
}

// The bytes of the real code pages where other tables of the same pages
// differ.
struct RealPageBytes {
  const char *what;
  int index;
  const char *text;
  std::string bytes;
};

const RealPageBytes kRealPageBytes[] = {
    {"DOS 437 control characters are themselves", 1, "\x1A\x1C\x7F", "\x1A\x1C\x7F"},
    {"DOS 737 control characters are themselves", 2, "\x1A\x1C\x7F", "\x1A\x1C\x7F"},
    {"DOS 850 control characters are themselves", 3, "\x1A\x1C\x7F", "\x1A\x1C\x7F"},
    {"DOS 852 control characters are themselves", 4, "\x1A\x1C\x7F", "\x1A\x1C\x7F"},
    {"DOS 861 control characters are themselves", 5, "\x1A\x1C\x7F", "\x1A\x1C\x7F"},
    {"DOS 866 control characters are themselves", 6, "\x1A\x1C\x7F", "\x1A\x1C\x7F"},
    {"Windows 932 control characters are themselves", 7, "\x1A\x1C\x7F", "\x1A\x1C\x7F"},
    {"DOS 437 micro sign", 1, "µ", "\xE6"},
    {"DOS 861 micro sign", 5, "µ", "\xE6"},
    {"DOS 852 not sign", 4, "¬", "\xAA"},
    {"EUC-JP cent, pound, not, double bar, minus, wave dash", 29, "¢£¬‖−〜",
     "\xA1\xF1\xA1\xF2\xA2\xCC\xA1\xC2\xA1\xDD\xA1\xC1"},
    {"EUC-JP kanji and numero sign of JIS X 0212", 29, "丨仡伀№",
     "\x8F\xB0\xA9\x8F\xB0\xC8\x8F\xB0\xD2\x8F\xA2\xF1"},
    {"EUC-KR euro and registered sign", 31, "€®", "\xA2\xE6\xA2\xE7"},
    {"Mac Korean euro and registered sign", 23, "€®", "\xA2\xE6\xA2\xE7"},
    {"EUC-CN fullwidth apostrophe", 30, "＇", "\xA3\xA7"},
    {"Mac Chinese fullwidth apostrophe", 22, "＇", "\xA3\xA7"},
    {"Mac Japanese is Shift_JIS: no NEC or Windows forms", 21, "①～∥", "\xFC\xFC\xFC\xFC\xFC\xFC"},
    {"Mac Japanese is Shift_JIS: yen sign and overline are single bytes", 21, "¥‾", "\x5C\x7E"},
    {"Windows 932 has the NEC and Windows forms", 7, "①～∥", "\x87\x40\x81\x60\x81\x61"},
    {"Windows 932 gives cent, pound and not sign their fullwidth bytes", 7, "¢£¬",
     "\x81\x91\x81\x92\x81\xCA"},
    {"Windows 1252 leaves 0x81 undefined", 13, "\xC2\x81", "\x1A"},
};

TEST(CodePageConversion, GivesTheBytesOfTheRealCodePages) {
  for (const RealPageBytes &c : kRealPageBytes) {
    SCOPED_TRACE(c.what);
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
  const std::string expected = std::endian::native == std::endian::little
                                   ? std::string(
                                         "\xFF\xFE"
                                         "A\0\xE9\0",
                                         6)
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
      {1, nullptr, out, 8, ERR_BAD_PARAMETER}, {0, nullptr, out, 8, ERR_BAD_PARAMETER},
      {1, "a", out, -1, ERR_BAD_PARAMETER},    {1, "a", nullptr, 8, ERR_BAD_PARAMETER},
      {0, "a", nullptr, 1, ERR_BAD_PARAMETER}, {CODEPAGE_INDEX_COUNT, "a", out, 8, ERR_BAD_PARAMETER},
      {-1, "a", out, 8, ERR_BAD_PARAMETER},    {1, "\xC3(", out, 8, ERR_FAILED},  // broken UTF-8 sequence
      {7, "\xED\xA0\x80", out, 8, ERR_FAILED},                                    // encoded surrogate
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

// Each converter against the C library's iconv with the same code page:
// every character encodes through TLIBUnicodeStrUTF8ToCP to the bytes
// iconv gives (a character iconv cannot encode becomes the page's
// substitute, or nothing where ICU leaves such a character out), and every
// byte sequence decodes through the converter as iconv decodes it (or is
// refused by both). A page whose table is not iconv's names its reference
// and the differences.
struct Difference {
  std::string bytes;
  char32_t ours;       // what the bytes are in our page
  char32_t reference;  // what they are in the reference's table
};

struct Page {
  const char *name;
  int index;          // an index of the converter
  const char *iconv;  // iconv's name of the same table, or null
  const char *icu;    // else ICU's converter of it
  std::string sub;    // substitute
  std::string sub1;   // single-byte substitute for U+0080 to U+00FF, if any
  std::vector<Difference> differences;
};

void PrintTo(const Page &p, std::ostream *os) { *os << p.name; }

const Page kPages[] = {
    {"tavo_win_english", 1, "IBM437", nullptr, "\x1A", "", {}},
    {"tavo_win_greek", 2, "CP737", nullptr, "\x1A", "", {}},
    {"tavo_win_westeuro", 3, "IBM850", nullptr, "\x1A", "", {}},
    {"tavo_win_latin2", 4, "IBM852", nullptr, "\x1A", "", {}},
    {"tavo_win_icelandic", 5, "IBM861", nullptr, "\x1A", "", {}},
    {"tavo_win_cyrillic", 6, "IBM866", nullptr, "\x1A", "", {}},
    {"tavo_win_japanese", 7, "WINDOWS-31J", nullptr, "\xFC\xFC", "", {}},
    {"tavo_win_chinsimp", 8, "CP936", nullptr, "?", "", {}},
    {"tavo_win_korean", 9, "CP949", nullptr, "?", "", {}},
    {"tavo_win_chintrad", 10, "CP950", nullptr, "?", "", {}},
    {"tavo_win_easteuro_1250", 11, "CP1250", nullptr, "\x1A", "", {}},
    {"tavo_win_cyrillic_1251", 12, "CP1251", nullptr, "\x1A", "", {}},
    {"tavo_win_westeuro_1252", 13, "CP1252", nullptr, "\x1A", "", {}},
    {"tavo_win_greek_1253", 14, "CP1253", nullptr, "\x1A", "", {}},
    {"tavo_mac_eng_euro", 15, "MACINTOSH", nullptr, "?", "", {}},
    // No C library table: Apple's, as ICU has it.
    {"tavo_mac_greek", 16, nullptr, "x-mac-greek", "?", "", {}},
    // Apple's table since Mac OS 9 has the euro where the C library's still
    // has the currency sign.
    {"tavo_mac_cyrillic", 20, "MAC-CYRILLIC", nullptr, "?", "", {{"\xFF", U'€', U'¤'}}},
    {"tavo_mac_japanese", 21, "SHIFT_JIS", nullptr, "\xFC\xFC", "", {}},
    {"tavo_mac_chinsimp", 22, "EUC-CN", nullptr, "\xA1\xA1", "\x1A", {}},
    {"tavo_mac_korean", 23, "EUC-KR", nullptr, "\xAF\xFE", "", {}},
    {"tavo_mac_chintrad", 24, "BIG5", nullptr, "?", "", {}},
    {"tavo_euc_japanese", 29, "EUC-JP", nullptr, "\xF4\xFE", "", {}},
    {"tavo_euc_chinsimp", 30, "EUC-CN", nullptr, "\xA1\xA1", "\x1A", {}},
    {"tavo_euc_korean", 31, "EUC-KR", nullptr, "\xAF\xFE", "", {}},
    {"tavo_euc_chintrad", 32, "EUC-TW", nullptr, "\xFD\xFE", "\x1A", {}},
};

ConverterPtr Open(const char *name) {
  UErrorCode ec = U_ZERO_ERROR;
  ConverterPtr cnv(ucnv_open(name, &ec), &ucnv_close);
  if (U_FAILURE(ec)) cnv.reset();
  return cnv;
}

std::u16string Utf16(char32_t c) {
  std::u16string text;
  if (c <= 0xFFFF) {
    text.push_back(static_cast<char16_t>(c));
  } else {
    text.push_back(static_cast<char16_t>(U16_LEAD(c)));
    text.push_back(static_cast<char16_t>(U16_TRAIL(c)));
  }
  return text;
}

std::string Utf8(char32_t c) {
  char buf[4];
  int32_t len = 0;
  U8_APPEND_UNSAFE(buf, len, c);
  return std::string(buf, static_cast<std::size_t>(len));
}

std::u32string Utf32(const std::u16string &text) {
  std::u32string out;
  for (std::size_t i = 0; i < text.size();) {
    UChar32 c = 0;
    U16_NEXT(text.data(), i, text.size(), c);
    out.push_back(static_cast<char32_t>(c));
  }
  return out;
}

// Every Unicode scalar value but U+0000 (which ends a C string).
std::vector<char32_t> AllCharacters() {
  std::vector<char32_t> all;
  for (char32_t c = 1; c <= 0x10FFFF; ++c) {
    if (!U_IS_SURROGATE(c)) all.push_back(c);
  }
  return all;
}

// A converter's mapping, one character or byte sequence at a time;
// nullopt: not mapped (or not valid).
class Reference {
 public:
  virtual ~Reference() = default;
  virtual std::optional<std::string> Encode(char32_t c) = 0;
  virtual std::optional<std::u32string> Decode(const std::string &bytes) = 0;
};

class IconvReference : public Reference {
 public:
  explicit IconvReference(const char *name)
      : encoder_(iconv_open(name, "UTF-32LE")), decoder_(iconv_open("UTF-32LE", name)) {}
  ~IconvReference() override {
    if (encoder_ != kNone) iconv_close(encoder_);
    if (decoder_ != kNone) iconv_close(decoder_);
  }
  IconvReference(const IconvReference &) = delete;
  IconvReference &operator=(const IconvReference &) = delete;

  bool ok() const { return encoder_ != kNone && decoder_ != kNone; }

  // iconv drops some characters (the tag characters) without a word: they
  // count as not mapped.
  std::optional<std::string> Encode(char32_t c) override {
    char in[4] = {static_cast<char>(c & 0xFF), static_cast<char>((c >> 8) & 0xFF),
                  static_cast<char>((c >> 16) & 0xFF), static_cast<char>(c >> 24)};
    std::string out = Run(encoder_, std::string(in, 4));
    if (failed_ || out.empty()) return std::nullopt;
    return out;
  }

  std::optional<std::u32string> Decode(const std::string &bytes) override {
    std::string out = Run(decoder_, bytes);
    if (failed_) return std::nullopt;
    std::u32string text;
    for (std::size_t i = 0; i + 4 <= out.size(); i += 4) {
      auto b = [&](std::size_t k) { return static_cast<char32_t>(static_cast<unsigned char>(out[i + k])); };
      text.push_back(b(0) | b(1) << 8 | b(2) << 16 | b(3) << 24);
    }
    return text;
  }

 private:
  static inline const iconv_t kNone = reinterpret_cast<iconv_t>(-1);

  std::string Run(iconv_t cd, const std::string &in) {
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    char out[64];
    char *src = const_cast<char *>(in.data());
    std::size_t src_left = in.size();
    char *dst = out;
    std::size_t dst_left = sizeof out;
    failed_ = iconv(cd, &src, &src_left, &dst, &dst_left) == static_cast<std::size_t>(-1) ||
              iconv(cd, nullptr, nullptr, &dst, &dst_left) == static_cast<std::size_t>(-1) || src_left != 0;
    return std::string(out, static_cast<std::size_t>(dst - out));
  }

  iconv_t encoder_;
  iconv_t decoder_;
  bool failed_ = false;
};

// Encodes and decodes through an ICU converter, refusing what it cannot map.
class IcuReference : public Reference {
 public:
  explicit IcuReference(const char *name) : cnv_(Open(name)) {
    UErrorCode ec = U_ZERO_ERROR;
    if (!cnv_) return;
    ucnv_setFromUCallBack(cnv_.get(), UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &ec);
    ucnv_setToUCallBack(cnv_.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &ec);
    if (U_FAILURE(ec)) cnv_.reset();
  }

  bool ok() const { return cnv_ != nullptr; }

  std::optional<std::string> Encode(char32_t c) override {
    std::u16string text = Utf16(c);
    char out[16];
    UErrorCode ec = U_ZERO_ERROR;
    int32_t len =
        ucnv_fromUChars(cnv_.get(), out, sizeof out, text.data(), static_cast<int32_t>(text.size()), &ec);
    if (U_FAILURE(ec) || len == 0) return std::nullopt;
    return std::string(out, static_cast<std::size_t>(len));
  }

  std::optional<std::u32string> Decode(const std::string &bytes) override {
    ucnv_resetToUnicode(cnv_.get());
    char16_t out[16];
    UErrorCode ec = U_ZERO_ERROR;
    int32_t len = ucnv_toUChars(cnv_.get(), out, 16, bytes.data(), static_cast<int32_t>(bytes.size()), &ec);
    if (U_FAILURE(ec)) return std::nullopt;
    return Utf32(std::u16string(out, static_cast<std::size_t>(len)));
  }

 private:
  ConverterPtr cnv_;
};

// Whether ICU leaves a character that a page lacks out instead of
// substituting it (it does so with default-ignorable ones): seen in how
// US-ASCII substitutes it.
bool LeftOutWhenLacking(char32_t c) {
  if (!u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_DEFAULT_IGNORABLE_CODE_POINT)) return false;
  static const ConverterPtr ascii = Open("US-ASCII");
  std::u16string text = Utf16(c);
  char out[8];
  UErrorCode ec = U_ZERO_ERROR;
  int32_t len =
      ucnv_fromUChars(ascii.get(), out, sizeof out, text.data(), static_cast<int32_t>(text.size()), &ec);
  return U_SUCCESS(ec) && len == 0;
}

// All byte sequences of one and two bytes, and of the longer forms of the
// EUC pages: 0x8F with two bytes (EUC-JP), 0x8E with a plane byte and two
// bytes (EUC-TW).
std::vector<std::string> ByteSequences(int max_bytes) {
  std::vector<std::string> seqs;
  for (int a = 0; a < 256; ++a) {
    seqs.emplace_back(1, static_cast<char>(a));
    for (int b = 0; b < 256 && max_bytes >= 2; ++b)
      seqs.push_back({static_cast<char>(a), static_cast<char>(b)});
  }
  for (int b = 0xA0; b < 256 && max_bytes == 3; ++b) {
    for (int c = 0xA0; c < 256; ++c) seqs.push_back({'\x8F', static_cast<char>(b), static_cast<char>(c)});
  }
  for (int p = 0xA0; p <= 0xB0 && max_bytes == 4; ++p) {
    for (int b = 0xA0; b < 256; ++b) {
      for (int c = 0xA0; c < 256; ++c) {
        seqs.push_back({'\x8E', static_cast<char>(p), static_cast<char>(b), static_cast<char>(c)});
      }
    }
  }
  return seqs;
}

std::string Hex(const std::string &bytes) {
  std::string out;
  for (unsigned char b : bytes) {
    char buf[4];
    std::snprintf(buf, sizeof buf, "%02X", b);
    out += buf;
  }
  return out;
}

class CodePageAgainstReference : public testing::TestWithParam<Page> {
 protected:
  void SetUp() override {
    const Page &page = GetParam();
    ASSERT_NE(TLIBUnicodeOpenConvertor(page.index), nullptr);
    if (page.iconv != nullptr) {
      auto ref = std::make_unique<IconvReference>(page.iconv);
      ASSERT_TRUE(ref->ok()) << "iconv has no " << page.iconv;
      ref_ = std::move(ref);
    } else {
      auto ref = std::make_unique<IcuReference>(page.icu);
      ASSERT_TRUE(ref->ok()) << "ICU has no " << page.icu;
      ref_ = std::move(ref);
    }
  }

  // What c must become: the reference's bytes, else the substitute.
  std::string ExpectedBytes(char32_t c) {
    const Page &page = GetParam();
    for (const Difference &d : page.differences) {
      if (c == d.ours) return d.bytes;
    }
    std::optional<std::string> bytes = ref_->Encode(c);
    bool different = std::any_of(page.differences.begin(), page.differences.end(),
                                 [c](const Difference &d) { return c == d.reference; });
    if (bytes && !different) return *bytes;
    if (LeftOutWhenLacking(c)) return "";
    return c <= 0xFF && !page.sub1.empty() ? page.sub1 : page.sub;
  }

  std::optional<std::u32string> ExpectedText(const std::string &bytes) {
    for (const Difference &d : GetParam().differences) {
      if (bytes == d.bytes) return std::u32string(1, d.ours);
    }
    return ref_->Decode(bytes);
  }

  std::unique_ptr<Reference> ref_;
};

TEST_P(CodePageAgainstReference, EncodesEveryCharacterAlike) {
  const Page &page = GetParam();
  static const std::vector<char32_t> all = AllCharacters();
  std::string text;
  std::string expected;
  for (char32_t c : all) {
    text += Utf8(c);
    expected += ExpectedBytes(c);
  }
  // The whole repertoire in one conversion; where it differs, the
  // characters one by one.
  std::string got = Convert(page.index, text);
  if (got == expected) return;
  int differences = 0;
  for (char32_t c : all) {
    std::string want = ExpectedBytes(c);
    std::string have = Convert(page.index, Utf8(c));
    if (have != want && ++differences <= 10) {
      ADD_FAILURE() << "U+" << std::hex << std::uppercase << static_cast<unsigned>(c) << " gives "
                    << Hex(have) << ", not " << Hex(want);
    }
  }
  ADD_FAILURE() << differences << " characters convert otherwise";
}

TEST_P(CodePageAgainstReference, DecodesEveryByteSequenceAlike) {
  const Page &page = GetParam();
  IcuReference ours(page.name);  // refuses what it cannot map
  ASSERT_TRUE(ours.ok());
  int differences = 0;
  for (const std::string &seq : ByteSequences(ucnv_getMaxCharSize(TLIBUnicodeOpenConvertor(page.index)))) {
    std::optional<std::u32string> want = ExpectedText(seq);
    std::optional<std::u32string> have = ours.Decode(seq);
    if (have != want && ++differences <= 10) {
      auto show = [](const std::optional<std::u32string> &t) {
        if (!t) return std::string("refused");
        std::string out;
        for (char32_t c : *t) out += testing::PrintToString(static_cast<unsigned>(c)) + " ";
        return out;
      };
      ADD_FAILURE() << Hex(seq) << " decodes to " << show(have) << "not " << show(want);
    }
  }
  EXPECT_EQ(differences, 0);
}

INSTANTIATE_TEST_SUITE_P(Each, CodePageAgainstReference, testing::ValuesIn(kPages),
                         [](const testing::TestParamInfo<Page> &p) { return std::string(p.param.name); });

}  // namespace

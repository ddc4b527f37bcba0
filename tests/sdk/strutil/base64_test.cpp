// Base64 of byte ranges (with the terminating zero byte taken into the last
// group when it lies below the length) and the validity check and decoding.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tavosdk/base.h"
#include "tavosdk/strutil.h"

namespace {

struct EncodeCase {
  std::string input;  // bytes, NULs included
  int len;
  const char *encoded;
};

const EncodeCase kEncodeCases[] = {
    {std::string("abc", 4), 4, "YWJj"},           // the NUL starts a group: the end
    {std::string("abcd", 5), 5, "YWJjZAA="},      // the NUL taken into the last group
    {std::string("abcde", 6), 6, "YWJjZGUA"},     // five characters: eight, no pad
    {std::string("abcdef", 7), 7, "YWJjZGVm"},    // six letters
    {std::string("abcd", 4), 4, "YWJjZA=="},      // without the NUL: one byte in the last group
    {std::string("ab", 2), 2, "YWI="},            // two bytes
    {std::string("", 1), 1, ""},                  // empty text
    {std::string("ab\0cd", 6), 6, "YWIAY2QA"},    // a NUL inside a group is data
    {std::string("abc\0de", 7), 7, "YWJj"},       // a group beginning with NUL ends it
    {std::string("\xff\xfe\xfd", 3), 3, "//79"},  // high bytes
    {std::string("Man is", 6), 6, "TWFuIGlz"},    // RFC 4648 style sample
    {std::string("secret", 0), 0, ""},            // nothing below len
};

class Encode : public ::testing::TestWithParam<EncodeCase> {};

TEST_P(Encode, GivesTheEncodingOfTheBytesBelowLen) {
  const EncodeCase &c = GetParam();
  const char *out = SzBase64EncodeOneLine(c.input.data(), c.len);
  ASSERT_NE(out, nullptr);
  EXPECT_STREQ(out, c.encoded);
}

INSTANTIATE_TEST_SUITE_P(Base64, Encode, ::testing::ValuesIn(kEncodeCases));

// The longest input fills the whole static buffer and decodes back; one
// byte more is refused instead of running past it.
TEST(Base64Encode, TakesAtMost1535Bytes) {
  std::string input(TAVO_BASE64_MAX_INPUT, 'x');
  for (size_t i = 0; i < input.size(); ++i) input[i] = static_cast<char>('A' + i % 26);
  const char *out = SzBase64EncodeOneLine(input.data(), TAVO_BASE64_MAX_INPUT);
  ASSERT_NE(out, nullptr);
  const std::string encoded(out);
  EXPECT_EQ(encoded.size(), 2048u);
  std::vector<unsigned char> back(input.size());
  int n = static_cast<int>(back.size());
  EXPECT_EQ(Base64Decode(encoded.data(), static_cast<int>(encoded.size()), back.data(), &n), 1);
  EXPECT_EQ(std::string(back.begin(), back.begin() + n), input);

  std::string longer(TAVO_BASE64_MAX_INPUT + 1, 'y');
  TLIBErrSetCode(0);
  EXPECT_EQ(SzBase64EncodeOneLine(longer.data(), static_cast<int>(longer.size())), nullptr);
  EXPECT_EQ(TLIBErrGet(), ERR_BUFFER_TOO_SMALL);
  EXPECT_STREQ(TLIBErrGetFile(), "base64_encode_one_line");
}

TEST(Base64Encode, RefusesNullTextAndNegativeLength) {
  TLIBErrSetCode(0);
  EXPECT_EQ(SzBase64EncodeOneLine(nullptr, 3), nullptr);
  EXPECT_EQ(TLIBErrGet(), ERR_BAD_PARAMETER);
  TLIBErrSetCode(0);
  EXPECT_EQ(SzBase64EncodeOneLine("abc", -1), nullptr);
  EXPECT_EQ(TLIBErrGet(), ERR_BAD_PARAMETER);
}

// A later call's shorter encoding leaves nothing of the earlier one.
TEST(Base64Encode, EachCallStartsWithAClearBuffer) {
  ASSERT_NE(SzBase64EncodeOneLine("abcdefghijkl", 13), nullptr);
  EXPECT_STREQ(SzBase64EncodeOneLine("ab", 2), "YWI=");
}

struct DecodeCase {
  const char *text;
  int valid;
  std::string bytes;  // what is decoded (for invalid texts: the good groups before the bad one)
};

const DecodeCase kDecodeCases[] = {
    {"", 1, ""},
    {"Y", 0, ""},                               // one character
    {"YWJ", 0, ""},                             // three characters: a group cut short
    {"YWJj", 1, "abc"},                         //
    {"YWJjZAA=", 1, std::string("abcd\0", 5)},  // one pad
    {"YWJjZA==", 1, "abcd"},                    // two pads
    {"YWJjZGVm", 1, "abcdef"},                  //
    {"abcdef", 0, "i\xb7\x1d"},                 // six letters: not a multiple of four
    {"YW=j", 0, ""},                            // third "=" without a fourth
    {"Y===", 0, ""},                            // second character "="
    {"=WJj", 0, ""},                            // first character "="
    {"YWJ=YWJj", 0, ""},                        // a pad before the last group
    {"YWJjYW==YWJj", 0, "abc"},                 // a pad in a middle group
    {"YWJj YWJ", 0, "abc"},                     // a blank is no alphabet character
    {"YW-j", 0, ""},                            // nor "-"
    {"+/+/", 1, "\xfb\xff\xbf"},                // the last two alphabet characters
    {"YWJjZGVmZw", 0, "abcdef"},                // cut short after good groups
};

class Decode : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(Decode, TellsValidTextAndStoresItsBytes) {
  const DecodeCase &c = GetParam();
  std::vector<unsigned char> out(64, 0xEE);
  int n = static_cast<int>(out.size());
  EXPECT_EQ(Base64Decode(c.text, static_cast<int>(std::strlen(c.text)), out.data(), &n), c.valid);
  EXPECT_EQ(std::string(out.begin(), out.begin() + n), c.bytes);
  EXPECT_EQ(out[static_cast<size_t>(n)], 0xEE) << "nothing stored past the decoded bytes";
}

INSTANTIATE_TEST_SUITE_P(Base64, Decode, ::testing::ValuesIn(kDecodeCases));

// Only n characters are looked at: the rest of the text does not count.
TEST(Base64Decode, ReadsOnlyTheFirstNCharacters) {
  unsigned char out[8];
  int n = sizeof out;
  EXPECT_EQ(Base64Decode("YWJj!!!!", 4, out, &n), 1);
  EXPECT_EQ(n, 3);
}

// Bytes are stored while room remains; the check goes on to the end.
TEST(Base64Decode, StoresOnlyWhatFitsAndStillChecksTheRest) {
  std::vector<unsigned char> out(5, 0xEE);
  int n = 4;
  EXPECT_EQ(Base64Decode("YWJjZGVm", 8, out.data(), &n), 1);
  EXPECT_EQ(n, 4);
  EXPECT_EQ(std::string(out.begin(), out.begin() + 4), "abcd");
  EXPECT_EQ(out[4], 0xEE);

  n = 2;
  EXPECT_EQ(Base64Decode("YWJjZG-m", 8, out.data(), &n), 0) << "a bad character after out is full";
  n = 0;
  EXPECT_EQ(Base64Decode("YWJj", 4, nullptr, &n), 1) << "no room at all: a check only";
  EXPECT_EQ(n, 0);
}

TEST(Base64Decode, RefusesBadArguments) {
  unsigned char out[4];
  int n = sizeof out;
  struct {
    const char *text;
    int len;
    unsigned char *out;
    int *outlen;
  } cases[] = {
      {"YWJj", 4, out, nullptr}, {"YWJj", -4, out, &n}, {nullptr, 4, out, &n}, {"YWJj", 4, nullptr, &n}};
  for (const auto &c : cases) {
    n = sizeof out;
    TLIBErrSetCode(0);
    EXPECT_EQ(Base64Decode(c.text, c.len, c.out, c.outlen), 0);
    EXPECT_EQ(TLIBErrGet(), ERR_BAD_PARAMETER);
  }
}

}  // namespace

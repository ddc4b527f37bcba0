/*
 * Tests the colon escaping pair: encoding writes ":" as ";," and ";" as ";;", and decoding
 * reverses this. Every table row is encoded, decoded and encoded again into a buffer one byte too
 * small. Further tests show that decoding stops at an unknown escape and needs room for the whole
 * encoded text. Null, shared or zero-sized buffers are refused, with the function's module name
 * recorded.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tavosdk/base.h"
#include "tavosdk/strutil.h"

namespace {

// One text in its plain and encoded forms, each the round trip of the other.
struct ColonCase {
  const char *plain;
  const char *encoded;
};

const ColonCase kColonCases[] = {
    {"a:b;c", "a;,b;;c"},
    {"", ""},
    {"plain text", "plain text"},
    {":", ";,"},
    {";", ";;"},
    {"::", ";,;,"},
    {";;", ";;;;"},
    {";:", ";;;,"},
    {":;", ";,;;"},
    {",", ","},
    {"caf\xe9: 100%", "caf\xe9;, 100%"},  // bytes above 0x7f pass through
    {"/home/a:b:/bin/sh", "/home/a;,b;,/bin/sh"},
};

// Makes gtest print a failing case as its plain text.
void PrintTo(const ColonCase &c, std::ostream *os) { *os << ::testing::PrintToString(std::string(c.plain)); }

class Colon : public ::testing::TestWithParam<ColonCase> {};

TEST_P(Colon, EncodesIntoABufferOfExactlyTheEncodedSize) {
  const ColonCase &c = GetParam();
  const size_t len = std::strlen(c.encoded);
  std::vector<char> out(len + 1, 'Z');  // heap, exact: an overrun is caught
  // The return is the encoded length without the terminator; for example, "a:b;c" becomes
  // "a;,b;;c", which gives 7.
  EXPECT_EQ(TLIBStrEncodeColon(c.plain, out.data(), out.size()), static_cast<int>(len));
  EXPECT_STREQ(out.data(), c.encoded);
}

TEST_P(Colon, DecodesBackToThePlainText) {
  const ColonCase &c = GetParam();
  // The decode buffer is sized to the encoded text plus one, because decoding needs that much even
  // though its result is shorter.
  std::vector<char> out(std::strlen(c.encoded) + 1, 'Z');
  EXPECT_EQ(TLIBStrDecodeColon(c.encoded, out.data(), out.size()), static_cast<int>(std::strlen(c.plain)));
  EXPECT_STREQ(out.data(), c.plain);
}

TEST_P(Colon, EncodingWithoutRoomForTheTerminatorFails) {
  const ColonCase &c = GetParam();
  const size_t len = std::strlen(c.encoded);
  std::vector<char> out(len + 1, 'Z');
  TLIBErrSetCode(0);
  // A size of len holds every encoded character but not the NUL. Since out must stay all 'Z', the
  // size is checked before anything is written.
  EXPECT_EQ(TLIBStrEncodeColon(c.plain, out.data(), len), -1);
  EXPECT_EQ(TLIBErrGet(), ERR_BUFFER_TOO_SMALL);
  EXPECT_STREQ(TLIBErrGetFile(), "string_encode_colon");
  EXPECT_EQ(out, std::vector<char>(len + 1, 'Z'));  // nothing written
}

INSTANTIATE_TEST_SUITE_P(Texts, Colon, ::testing::ValuesIn(kColonCases));

TEST(DecodeColon, AnUnknownEscapeEndsTheText) {
  struct Case {
    const char *encoded;
    const char *decoded;
  } cases[] = {
      {"a;xb", "a"}, {"a;", "a"}, {";", ""}, {"a;,b;", "a:b"}, {";;,", ";,"},  // ";;" then a plain ","
      {"x; y", "x"},
  };
  // Decoding keeps only the text before a ";" that is followed by something other than ";" or ",",
  // including the end of the string. For example, "a;xb" gives "a" and returns 1.
  for (const Case &c : cases) {
    char out[16];
    std::memset(out, 'Z', sizeof out);
    EXPECT_EQ(TLIBStrDecodeColon(c.encoded, out, sizeof out), static_cast<int>(std::strlen(c.decoded)))
        << c.encoded;
    EXPECT_STREQ(out, c.decoded) << c.encoded;
  }
}

TEST(DecodeColon, TheWholeEncodedTextMustFitEvenIfTheResultIsShorter) {
  std::vector<char> out(4, 'Z');
  TLIBErrSetCode(0);
  // "a:b" would fit in 4 bytes, but the encoded text needs 5.
  EXPECT_EQ(TLIBStrDecodeColon("a;,b", out.data(), out.size()), -1);
  EXPECT_EQ(TLIBErrGet(), ERR_BUFFER_TOO_SMALL);
  EXPECT_STREQ(TLIBErrGetFile(), "string_decode_colon");
  EXPECT_EQ(out, std::vector<char>(4, 'Z'));
  // Five bytes hold "a;,b" plus its NUL, so the same call now succeeds and returns the decoded
  // length, 3.
  out.assign(5, 'Z');
  EXPECT_EQ(TLIBStrDecodeColon("a;,b", out.data(), out.size()), 3);
  EXPECT_STREQ(out.data(), "a:b");
}

TEST(ColonErrors, NullOrSharedBuffersAreBadParameters) {
  char text[16] = "a:b";
  char out[16] = "keep";
  using Fn = int (*)(const char *, char *, size_t);
  struct Op {
    Fn fn;
    const char *module;
  } ops[] = {{TLIBStrEncodeColon, "string_encode_colon"}, {TLIBStrDecodeColon, "string_decode_colon"}};
  for (const Op &op : ops) {
    struct Case {
      const char *text;
      char *out;
    } cases[] = {{nullptr, out}, {text, nullptr}, {text, text}};
    // The cases are a null text, a null output and an output that is the text itself, and each
    // gives ERR_BAD_PARAMETER.
    for (const Case &c : cases) {
      TLIBErrSetCode(0);
      EXPECT_EQ(op.fn(c.text, c.out, sizeof out), -1) << op.module;
      EXPECT_EQ(TLIBErrGet(), ERR_BAD_PARAMETER) << op.module;
      EXPECT_STREQ(TLIBErrGetFile(), op.module);
    }
    // A size of 0 cannot even hold the terminator.
    TLIBErrSetCode(0);
    EXPECT_EQ(op.fn("", out, 0), -1) << op.module;
    EXPECT_EQ(TLIBErrGet(), ERR_BUFFER_TOO_SMALL) << op.module;
  }
  // None of the refused calls, including the shared-buffer one, may have changed either buffer.
  EXPECT_STREQ(text, "a:b");
  EXPECT_STREQ(out, "keep");
}

}  // namespace

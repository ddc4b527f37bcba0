// The NT hash and its UTF-8 decoding: published and independently computed
// vectors, the 127-unit cut, and the refused arguments. (The LM hash reads
// the unit's code page: smb_hash_sim_test.cpp.)
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>

#include "hash/hash_test_support.h"
#include "tavosdk/base.h"
#include "tavosdk/hash.h"

namespace {

using tavo::testing::NtHex;

// One UTF-8 sequence and what TAVOUtf8Decode should make of it: the bytes it takes and the 16-bit
// unit, or -1 with the unit left alone. The terminator counts as one byte yielding unit 0.
struct DecodeCase {
  const char *what;
  const char *text;
  int consumed;   // -1: not decodable
  uint16_t unit;  // when decodable
};

// Covers each accepted length at its highest value. For example, E2 82 AC gives 0010 from E2,
// 000010 from 82 and 101100 from AC, which is 0x20AC over 3 bytes. Overlong forms decode as they
// stand (C0 80 gives 0). A four-byte sequence would need more than 16 bits and is refused, as is
// any lead byte whose continuation bytes are missing or are not 10xxxxxx.
const DecodeCase kDecodeCases[] = {
    {"ASCII", "Ax", 1, 0x41},
    {"the terminator", "", 1, 0},
    {"two bytes", "\xC3\xA9x", 2, 0xE9},
    {"two bytes, highest", "\xDF\xBF", 2, 0x7FF},
    {"three bytes", "\xE2\x82\xAC", 3, 0x20AC},
    {"three bytes, highest", "\xEF\xBF\xBF", 3, 0xFFFF},
    {"overlong two bytes taken as they are", "\xC0\x80", 2, 0},
    {"overlong three bytes taken as they are", "\xE0\x81\x81", 3, 0x41},
    {"stray continuation byte", "\x80Z", -1, 0},
    {"two-byte lead at the end", "\xC3", -1, 0},
    {"two-byte lead, ASCII next", "\xC3Z", -1, 0},
    {"three-byte lead, one continuation then the end", "\xE2\x82", -1, 0},
    {"three-byte lead, bad third byte", "\xE2\x82Z", -1, 0},
    {"four-byte lead", "\xF0\x9F\x98\x80", -1, 0},
    {"byte 0xFF", "\xFF", -1, 0},
};

// Names each parameterised case by its description, so raw escape bytes do not appear in test
// names.
void PrintTo(const DecodeCase &c, std::ostream *os) { *os << c.what; }

class Utf8Decode : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(Utf8Decode, GivesTheUnitAndTheBytesOrRefuses) {
  const DecodeCase &c = GetParam();
  // 0xBEEF is a sentinel: on refusal the unit must still hold it.
  uint16_t unit = 0xBEEF;
  // The code is cleared so that ERR_BAD_FORMAT seen afterwards can only come from this call.
  TLIBErrSetCode(0);
  EXPECT_EQ(TAVOUtf8Decode(c.text, &unit), c.consumed);
  if (c.consumed > 0) {
    EXPECT_EQ(unit, c.unit);
  } else {
    EXPECT_EQ(unit, 0xBEEF) << "the unit is written on failure";
    EXPECT_EQ(TLIBErrGet(), ERR_BAD_FORMAT);
  }
}

INSTANTIATE_TEST_SUITE_P(Sequences, Utf8Decode, ::testing::ValuesIn(kDecodeCases));

// A null text or a null unit pointer is refused with ERR_BAD_PARAMETER before anything is decoded,
// so the unit keeps 7.
TEST(Utf8DecodeArguments, RefusesNulls) {
  uint16_t unit = 7;
  TLIBErrSetCode(0);
  EXPECT_EQ(TAVOUtf8Decode(nullptr, &unit), -1);
  EXPECT_EQ(TLIBErrGet(), ERR_BAD_PARAMETER);
  EXPECT_EQ(unit, 7);
  TLIBErrSetCode(0);
  EXPECT_EQ(TAVOUtf8Decode("a", nullptr), -1);
  EXPECT_EQ(TLIBErrGet(), ERR_BAD_PARAMETER);
}

// A UTF-8 password and its expected NT hash as 32 uppercase hex digits, compared with the string
// NtHex returns.
struct Vector {
  const char *password;
  const char *hex;
};

// Published vectors, and MD4 of the UTF-16LE text computed apart from the
// library.
const Vector kNtVectors[] = {
    {"password", "88710D362516B0F75D6E48043025A8D9"},
    {"PASSWORD", "7BB3D42A39FA5587BC923498FF755207"},
    {"", "31D6CFE0D16AE931B73C59D7E0C089C0"},
    {"\xC3\xA9", "E77286D072C7858E9110CC3A011D2AC8"},         // é
    {"\xE2\x82\xACuro", "65A07986D69E1CB33D52EACAB1A9322A"},  // €uro
    {"Stra\xC3\x9F"
     "e",
     "FE90E8DB6649689E425379947E4A1155"},  // Straße
};

void PrintTo(const Vector &v, std::ostream *os) { *os << '"' << v.password << '"'; }

class NtHash : public ::testing::TestWithParam<Vector> {};

TEST_P(NtHash, MatchesTheVector) { EXPECT_EQ(NtHex(GetParam().password), GetParam().hex); }

INSTANTIATE_TEST_SUITE_P(Vectors, NtHash, ::testing::ValuesIn(kNtVectors));

std::string Repeat(const std::string &piece, int times) {
  std::string s;
  for (int i = 0; i < times; ++i) s += piece;
  return s;
}

// 128 and 300 copies hash like 127, while 126 does not. This places the cut at exactly 127 UTF-16
// units, whatever the byte count.
TEST(NtHashLength, OnlyTheFirst127UnitsCount) {
  // Counted in characters, not bytes: "€" is three bytes and one unit.
  for (const char *piece : {"a", "\xE2\x82\xAC"}) {
    SCOPED_TRACE(piece);
    const std::string hash127 = NtHex(Repeat(piece, 127));
    EXPECT_EQ(NtHex(Repeat(piece, 128)), hash127);
    EXPECT_EQ(NtHex(Repeat(piece, 300)), hash127);
    EXPECT_NE(NtHex(Repeat(piece, 126)), hash127);
  }
}

// The buffer is 20 bytes, and the call is told 16. Bytes 16 to 19 keep 0xA5, which shows nothing
// is written past the 16 hash bytes, which must equal the "password" vector.
TEST(NtHashOutput, WritesSixteenBytesIntoABufferOfSixteen) {
  unsigned char out[20];
  std::memset(out, 0xA5, sizeof out);
  ASSERT_EQ(TAVOEncodingSmbMd4Hash("password", out, 16), 0);
  const unsigned char expected[] = {0x88, 0x46, 0xF7, 0xEA, 0xEE, 0x8F, 0xB1, 0x17,
                                    0xAD, 0x06, 0xBD, 0xD8, 0x30, 0xB7, 0x58, 0x6C};
  EXPECT_EQ(std::memcmp(out, expected, sizeof expected), 0);
  for (std::size_t i = 16; i < sizeof out; ++i) EXPECT_EQ(out[i], 0xA5) << "byte " << i;
}

// Each refused call returns -1 and records its code under the file name "encoding_smb_md4hash".
// Sizes 15, 0 and -1 all fail the 16-byte minimum.
TEST(NtHashArguments, RefusesAndLeavesTheOutput) {
  struct Case {
    const char *what;
    const char *password;
    bool with_out;
    int size;
    int code;
  };
  const Case cases[] = {
      {"null password", nullptr, true, 16, ERR_BAD_PARAMETER},
      {"null output", "password", false, 16, ERR_BAD_PARAMETER},
      {"15 bytes", "password", true, 15, ERR_BUFFER_TOO_SMALL},
      {"no bytes", "password", true, 0, ERR_BUFFER_TOO_SMALL},
      {"negative size", "password", true, -1, ERR_BUFFER_TOO_SMALL},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    unsigned char out[16];
    std::memset(out, 0xA5, sizeof out);
    TLIBErrSetCode(0);
    EXPECT_EQ(TAVOEncodingSmbMd4Hash(c.password, c.with_out ? out : nullptr, c.size), -1);
    EXPECT_EQ(TLIBErrGet(), c.code);
    EXPECT_STREQ(TLIBErrGetFile(), "encoding_smb_md4hash");
    // Every byte must keep the fill: a refusal writes nothing into the output.
    for (unsigned char b : out) ASSERT_EQ(b, 0xA5);
  }
}

// UserDBNtHashHex reports under "user_db_set". A null password leaves out holding "untouched".
TEST(NtHashHex, RefusesNullsAndLeavesTheOutput) {
  char out[TAVO_HASH_HEX_SIZE] = "untouched";
  TLIBErrSetCode(0);
  EXPECT_EQ(UserDBNtHashHex(nullptr, out), -1);
  EXPECT_EQ(TLIBErrGet(), ERR_BAD_PARAMETER);
  EXPECT_STREQ(TLIBErrGetFile(), "user_db_set");
  EXPECT_STREQ(out, "untouched");
  TLIBErrSetCode(0);
  EXPECT_EQ(UserDBNtHashHex("password", nullptr), -1);
  EXPECT_EQ(TLIBErrGet(), ERR_BAD_PARAMETER);
}

}  // namespace

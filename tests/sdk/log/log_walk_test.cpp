// Ring-log files read from fixed bytes: every field of the header and of a
// record is big-endian on every processor, so the same file walks alike on
// a little-endian and a big-endian unit, 32-bit or 64-bit.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/files.h"
#include "support/temp_dir.h"
#include "tavo/log_ring.h"
#include "tavosdk/base.h"
#include "tavosdk/log.h"

namespace {

using tavo::testing::TempDir;
using tavo::testing::WriteFile;

std::string Bytes(std::initializer_list<unsigned char> bytes) {
  return std::string(bytes.begin(), bytes.end());
}

// A record of 35 bytes: type 0x0102, time 1600000000, event 0xA1B2C3D4,
// program "upd", user "admin", texts "hi", " " and two empty ones.
const std::string kRecordA = Bytes({
                                 0x00, 0x23, 0x01, 0x02,  // length 35, type
                                 0x5F, 0x5E, 0x10, 0x00,  // time
                                 0x00, 0x03, 0x00, 0x05,  // program and user lengths
                                 0xA1, 0xB2, 0xC3, 0xD4,  // event
                                 0x00, 0x02, 0x00, 0x01,  // text 1 and 2 lengths
                                 0x00, 0x00, 0x00, 0x00,  // text 3 and 4 lengths
                             }) +
                             "upd" + "admin" + "hi" + " ";
// A record of 28 bytes: type 7, time 1, event 0x00000100, program "x", no
// user, text 3 "abc".
const std::string kRecordB = Bytes({
                                 0x00, 0x1C, 0x00, 0x07,  //
                                 0x00, 0x00, 0x00, 0x01,  //
                                 0x00, 0x01, 0x00, 0x00,  //
                                 0x00, 0x00, 0x01, 0x00,  //
                                 0x00, 0x00, 0x00, 0x00,  //
                                 0x00, 0x03, 0x00, 0x00,  //
                             }) +
                             "x" + "abc";

std::string Header(unsigned char start, unsigned char end) {
  return Bytes({'T', 'A', 'V', 'O', 0, 0, 0, 0, 0, 0, 0, start, 0, 0, 0, end});
}

struct Seen {
  int32_t offset;
  uint16_t length, type;
  uint32_t time, event;
  std::string fields[6];
};

int Collect(const TAVOLOGRECORD *r, void *ctx) {
  Seen s{r->offset, r->length, r->type, r->time, r->event, {}};
  s.fields[0].assign(r->program, r->programLen);
  s.fields[1].assign(r->user, r->userLen);
  for (int i = 0; i < 4; ++i) s.fields[2 + i].assign(r->text[i], r->textLen[i]);
  static_cast<std::vector<Seen> *>(ctx)->push_back(s);
  return 0;
}

void ExpectRecordA(const Seen &s, int32_t offset) {
  EXPECT_EQ(s.offset, offset);
  EXPECT_EQ(s.length, 35);
  EXPECT_EQ(s.type, 0x0102);
  EXPECT_EQ(s.time, 1600000000u);
  EXPECT_EQ(s.event, 0xA1B2C3D4u);
  EXPECT_EQ(s.fields[0], "upd");
  EXPECT_EQ(s.fields[1], "admin");
  EXPECT_EQ(s.fields[2], "hi");
  EXPECT_EQ(s.fields[3], " ");
  EXPECT_EQ(s.fields[4], "");
  EXPECT_EQ(s.fields[5], "");
}

void ExpectRecordB(const Seen &s, int32_t offset) {
  EXPECT_EQ(s.offset, offset);
  EXPECT_EQ(s.length, 28);
  EXPECT_EQ(s.type, 7);
  EXPECT_EQ(s.time, 1u);
  EXPECT_EQ(s.event, 0x100u);
  EXPECT_EQ(s.fields[0], "x");
  EXPECT_EQ(s.fields[1], "");
  EXPECT_EQ(s.fields[4], "abc");
}

class LogWalkBytes : public ::testing::Test {
 protected:
  std::vector<Seen> Walk(const std::string &image, int *count) {
    const std::string path = dir_.Join("ring.log");
    WriteFile(path, image, 0600);
    std::vector<Seen> seen;
    *count = TAVOLogWalk(path.c_str(), Collect, &seen);
    return seen;
  }
  TempDir dir_;
};

TEST_F(LogWalkBytes, RecordsInOrderFromStartToEnd) {
  int count = 0;
  std::vector<Seen> seen = Walk(Header(16, 16 + 35 + 28) + kRecordA + kRecordB, &count);
  ASSERT_EQ(count, 2);
  ASSERT_EQ(seen.size(), 2u);
  ExpectRecordA(seen[0], 16);
  ExpectRecordB(seen[1], 51);
}

// A wrapped ring: the oldest record at start runs to the two-byte zero mark,
// the walk goes on at 16 and stops at end (the bytes between are stale).
TEST_F(LogWalkBytes, AWrappedRingGoesOnAfterTheZeroMark) {
  const std::string stale(6, '\x7F');
  const std::string image = Header(16 + 28 + 6, 16 + 28) + kRecordB + stale + kRecordA + Bytes({0, 0});
  int count = 0;
  std::vector<Seen> seen = Walk(image, &count);
  ASSERT_EQ(count, 2);
  ASSERT_EQ(seen.size(), 2u);
  ExpectRecordA(seen[0], 50);
  ExpectRecordB(seen[1], 16);
}

// Bytes that are a ring only when read in the wrong order are refused: a
// little-endian length or header field never walks.
TEST_F(LogWalkBytes, LittleEndianFieldsAreNotARing) {
  std::string swapped_length = kRecordA;
  swapped_length[0] = 0x23;
  swapped_length[1] = 0x00;
  const std::string swapped_header =
      Bytes({'T', 'A', 'V', 'O', 0, 0, 0, 0, 16, 0, 0, 0, 16 + 35, 0, 0, 0}) + kRecordA;
  for (const std::string &image : {Header(16, 16 + 35) + swapped_length, swapped_header}) {
    int count = 0;
    TLIBErrSetCode(0);
    std::vector<Seen> seen = Walk(image, &count);
    EXPECT_EQ(count, -1);
    EXPECT_EQ(TLIBErrGet(), ERR_BAD_FORMAT);
    EXPECT_TRUE(seen.empty());
  }
}

// The writers' encoding helpers and the fresh header, byte for byte.
TEST(LogRingEncoding, FieldsAndFreshHeaderAreBigEndian) {
  namespace ring = tavo::logring;
  unsigned char b[6] = {};
  ring::Put16(b, 0xABCD);
  ring::Put32(b + 2, 0x01020304);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(b), 6), Bytes({0xAB, 0xCD, 0x01, 0x02, 0x03, 0x04}));
  EXPECT_EQ(ring::Get16(b), 0xABCDu);
  EXPECT_EQ(ring::Get32(b + 2), 0x01020304u);
  EXPECT_EQ(ring::FreshHeader(), Header(16, 16));
}

}  // namespace

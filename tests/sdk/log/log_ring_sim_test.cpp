// Ring logs in a simulated unit: records byte for byte, the default
// configuration, wrap-around and discarding, cuts to a smaller maximum, bad
// headers, refused records, a held lock, planted links, modes, and eight
// processes writing into one small ring at once. Rings are walked with the
// library's reader and, where the output matters, with the log-show tool.
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <string>
#include <vector>

#include "account/user_files_support.h"
#include "support/case_name.h"
#include "support/files.h"
#include "support/unit.h"
#include "tavosdk/base.h"
#include "tavosdk/log.h"

namespace {

using tavo::testing::FileExists;
using tavo::testing::ReadFile;
using tavo::testing::WriteFile;

// As the tests below use them: classes 1 and 2 write the system log, 3 the connection log, 5 the
// backup log and 6 the copy log.
constexpr const char *kConf = "/etc/tavolog.conf";
constexpr const char *kSysLog = "/var/log/tavosys.log";
constexpr const char *kConnLog = "/var/log/tavoconn.log";
constexpr const char *kCopyLog = "/var/log/tavocopy.log";

// A record as the reader hands it over.
struct Rec {
  // Offset is where the record starts in the file; length covers the whole record, its 24-byte
  // header included.
  int32_t offset = 0;
  uint16_t length = 0, type = 0;
  uint32_t time = 0, event = 0;
  std::string program, user, text[4];
};

// Reader callback: ctx must point to a std::vector<Rec>. Names and texts are copied by their
// explicit lengths rather than read as C strings.
int Collect(const TAVOLOGRECORD *r, void *ctx) {
  Rec rec;
  rec.offset = r->offset;
  rec.length = r->length;
  rec.type = r->type;
  rec.time = r->time;
  rec.event = r->event;
  rec.program.assign(r->program, r->programLen);
  rec.user.assign(r->user, r->userLen);
  for (int i = 0; i < 4; ++i) rec.text[i].assign(r->text[i], r->textLen[i]);
  static_cast<std::vector<Rec> *>(ctx)->push_back(rec);
  return 0;
}

// The ring's records oldest first; fails the test when it cannot be walked.
std::vector<Rec> Walk(const std::string &path) {
  std::vector<Rec> out;
  int n = TAVOLogWalk(path.c_str(), Collect, &out);
  // The walk's return must equal the number of callbacks. On a mismatch, the library error code is
  // printed in hex to help diagnosis.
  EXPECT_EQ(n, static_cast<int>(out.size())) << path << " tavoerr=" << std::hex << TLIBErrGet();
  return out;
}

// Reads a big-endian 32-bit value at byte at; b.at throws if the string is too short.
uint32_t Be32(const std::string &b, std::size_t at) {
  auto u = [&](std::size_t i) { return static_cast<uint32_t>(static_cast<unsigned char>(b.at(at + i))); };
  return (u(0) << 24) | (u(1) << 16) | (u(2) << 8) | u(3);
}

// Big-endian encoders. Put16 keeps only the low 16 bits, and Put32(0x11800602) gives bytes 11 80
// 06 02.
std::string Put16(uint32_t v) { return {static_cast<char>(v >> 8), static_cast<char>(v)}; }
std::string Put32(uint32_t v) { return Put16(v >> 16) + Put16(v & 0xffff); }

struct Ends {
  int32_t start, end;
};

// The 16-byte ring header is "TAVO", one 32-bit field (written as 0), then the offset of the
// oldest record at byte 8 and the end of the newest at byte 12, both big-endian.
Ends HeaderOf(const std::string &path) {
  std::string b = ReadFile(path);
  EXPECT_GE(b.size(), 16u);
  EXPECT_EQ(b.substr(0, 4), "TAVO");
  return {static_cast<int32_t>(Be32(b, 8)), static_cast<int32_t>(Be32(b, 12))};
}

// A configuration naming each class's default path with the given maxima.
void WriteConf(const std::map<std::string, std::string> &sizes) {
  // The three class paths are named explicitly. The maxima follow in the map's key order, so an
  // empty map writes paths only.
  std::string text =
      "syslogfile=\"/var/log/tavosys.log\"\nconnlogfile=\"/var/log/tavoconn.log\"\n"
      "copylogfile=\"/var/log/tavocopy.log\"\n";
  for (const auto &[key, value] : sizes) text += key + "=\"" + value + "\"\n";
  WriteFile(kConf, text);
}

// Each record stores this program name, so record lengths depend on it.
const std::string kProgram = program_invocation_short_name;

// Text 1 of a record of exactly length bytes (USERNAME "u", texts 2 to 4
// null) carrying tag at its front.
std::string Sized(const std::string &tag, std::size_t length) {
  // A record is 24 header bytes, plus the program name, plus the user "u" (1 byte), plus text 1;
  // null texts add nothing. With a 10-byte program name, fixed is 35, and a 100-byte record tagged
  // "1:" gets 63 dots.
  std::size_t fixed = 24 + kProgram.size() + 1;
  EXPECT_GE(length, fixed + tag.size());
  return tag + std::string(length - fixed - tag.size(), '.');
}

// The number at the front of text 1 ("<n>:...").
int Seq(const Rec &r) { return std::atoi(r.text[0].c_str()); }

// USERNAME "u" keeps the user field at one byte, which Sized relies on.
class LogRingTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(setenv("USERNAME", "u", 1), 0); }
};

// ---- Records byte for byte -------------------------------------------------

struct UserCase {
  const char *name;
  const char *env;  // USERNAME, or null for unset
  bool account_files;
  std::string expected;
};

class LogRecordUserTest : public ::testing::TestWithParam<UserCase> {};

// Type 0x12345 is stored as 0x2345. Texts "one", "", null and "four" are stored with lengths 3, 1,
// 0 and 4: an empty text becomes one space and a null text takes no bytes. The header then reads
// 16 and 16+n for a new ring.
TEST_P(LogRecordUserTest, RecordBytesAreBigEndianWithTheUserAndTexts) {
  const UserCase &c = GetParam();
  if (c.env != nullptr) {
    ASSERT_EQ(setenv("USERNAME", c.env, 1), 0);
  } else {
    ASSERT_EQ(unsetenv("USERNAME"), 0);
  }
  if (c.account_files) tavo::testing::WriteAccountFiles();
  auto t0 = static_cast<uint32_t>(std::time(nullptr));
  ASSERT_EQ(TAVOLogSet(3, 0x12345, 0x11800602u, "one", "", nullptr, "four"), 0);
  auto t1 = static_cast<uint32_t>(std::time(nullptr));

  std::string b = ReadFile(kConnLog);
  // Fields follow the 24-byte header back to back, with no separators.
  std::string fields = kProgram + c.expected + "one" + " " + "" + "four";
  uint32_t n = 24 + static_cast<uint32_t>(fields.size());
  ASSERT_EQ(b.size(), 16 + n);
  EXPECT_EQ(b.substr(0, 16), std::string("TAVO") + Put32(0) + Put32(16) + Put32(16 + n));
  // The record time sits at record offset 4 and must lie between the clock readings taken around
  // the call.
  uint32_t when = Be32(b, 16 + 4);
  EXPECT_GE(when, t0);
  EXPECT_LE(when, t1);
  std::string expected = Put16(n) + Put16(0x2345) + Put32(when) +
                         Put16(static_cast<uint32_t>(kProgram.size())) +
                         Put16(static_cast<uint32_t>(c.expected.size())) + Put32(0x11800602u) + Put16(3) +
                         Put16(1) + Put16(0) + Put16(4) + fields;
  EXPECT_EQ(b.substr(16), expected);
  struct stat st;
  ASSERT_EQ(stat(kConnLog, &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
}

// The user "root" is recorded as "admin". With USERNAME unset, the name comes from the account
// files (root gives "admin"), or is empty when none exist.
INSTANTIATE_TEST_SUITE_P(Users, LogRecordUserTest,
                         ::testing::Values(UserCase{"username", "alice", false, "alice"},
                                           UserCase{"username_root", "root", false, "admin"},
                                           UserCase{"username_empty", "", false, ""},
                                           UserCase{"account_of_euid_root", nullptr, true, "admin"},
                                           UserCase{"no_account_database", nullptr, false, ""}),
                         tavo::testing::CaseName<UserCase>);

// The long name case sets its 300-byte name here (a table holds literals).
class LogLongUserTest : public LogRingTest {};

// A 300-byte user name is kept as its first 255 bytes, and the record length counts only those.
TEST_F(LogLongUserTest, UserNameIsCutTo255Bytes) {
  ASSERT_EQ(setenv("USERNAME", std::string(300, 'n').c_str(), 1), 0);
  ASSERT_EQ(TAVOLogSet(3, 1, 2, nullptr, nullptr, nullptr, nullptr), 0);
  std::vector<Rec> recs = Walk(kConnLog);
  ASSERT_EQ(recs.size(), 1u);
  EXPECT_EQ(recs[0].user, std::string(255, 'n'));
  // All texts null: the record is its header and the two names.
  EXPECT_EQ(recs[0].length, 24 + kProgram.size() + 255);
  for (const std::string &t : recs[0].text) EXPECT_EQ(t, "");
}

TEST_F(LogRingTest, ClassTwoGoesToTheSystemLogAndBadClassesAreRefused) {
  ASSERT_EQ(TAVOLogSet(2, 1, 7, "a", nullptr, nullptr, nullptr), 0);
  std::vector<Rec> recs = Walk(kSysLog);
  ASSERT_EQ(recs.size(), 1u);
  EXPECT_EQ(recs[0].event, 7u);
  // Classes outside the accepted set are refused with ERR_BAD_PARAMETER and a log line.
  for (int cls : {0, 4, 9, -1}) {
    EXPECT_EQ(TAVOLogSet(cls, 1, 1, "x", nullptr, nullptr, nullptr), -1) << cls;
    EXPECT_EQ(TLIBErrGet(), ERR_BAD_PARAMETER) << cls;
  }
  EXPECT_TRUE(tavo::testing::SyslogHas("logclass error!"));
}

// ---- Configuration ---------------------------------------------------------

TEST_F(LogRingTest, DefaultConfigurationIsWrittenOnceWithItsMode) {
  // umask 0 lets the mode checks see the modes the library itself chose: 0644 for the written
  // configuration and 0600 for the ring.
  umask(0);
  ASSERT_EQ(TAVOLogSet(5, 1, 1, "first", nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(ReadFile(kConf),
            "syslogfile\t=\t\"/var/log/tavosys.log\"\n"
            "syslogfilesize_MAX\t=\t\"65536\"\n"
            "manlogfile\t=\t\"/var/log/tavoman1.log\"\n"
            "manlogfilesize_MAX\t=\t\"65536\"\n"
            "connlogfile\t=\t\"/var/log/tavoconn.log\"\n"
            "connlogfilesize_MAX\t=\t\"65536\"\n"
            "bkplogfile\t=\t\"/var/log/tavobackup.log\"\n"
            "bkplogfilesize_MAX\t=\t\"65536\"\n"
            "copylogfile\t=\t\"/var/log/tavocopy.log\"\n"
            "copylogfilesize_MAX\t=\t\"65536\"\n"
            "netbkplogfile\t=\t\"/var/log/tavonetbkp.log\"\n"
            "netbkplogfilesize_MAX\t=\t\"65536\"\n"
            "surlogfile\t=\t\"/var/log/tavosur.log\"\n"
            "surlogfilesize_MAX\t=\t\"65536\"\n");
  struct stat st;
  ASSERT_EQ(stat(kConf, &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0644u);
  ASSERT_EQ(stat("/var/log/tavobackup.log", &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);

  // An existing configuration is read, never rewritten: its path is used.
  std::string mine = "bkplogfile=\"/var/log/mybkp.log\"\n";
  // The configuration names only the backup path. Each ring keeps its own records: the first call
  // wrote the default file, and the second writes the configured one.
  WriteFile(kConf, mine);
  ASSERT_EQ(TAVOLogSet(5, 1, 1, "second", nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(ReadFile(kConf), mine);
  ASSERT_EQ(Walk("/var/log/mybkp.log").size(), 1u);
  EXPECT_EQ(Walk("/var/log/tavobackup.log").size(), 1u);
}

TEST_F(LogRingTest, PathTooLongForItsBufferFallsBackToTheDefault) {
  // A 35-byte path is not used; the record lands in the default connection log.
  WriteFile(kConf, "connlogfile=\"/var/log/a-path-of-thirty-two-bytes\"\n");
  ASSERT_EQ(std::strlen("/var/log/a-path-of-thirty-two-bytes"), 35u);
  ASSERT_EQ(TAVOLogSet(3, 1, 1, "x", nullptr, nullptr, nullptr), 0);
  EXPECT_FALSE(FileExists("/var/log/a-path-of-thirty-two-bytes"));
  EXPECT_EQ(Walk(kConnLog).size(), 1u);
}

// Three hundred 1000-byte records under a 400000 maximum grow the system log past 128 KiB.
// Removing the configuration makes the next write recreate the defaults and cut the log. What is
// left must be the newest records in a row ending with 300: Seq = 301 - (count - i).
TEST_F(LogRingTest, MissingConfigurationCutsTheSystemLogToItsDefault) {
  // A system log of about 300 KiB, made under a large configured maximum.
  WriteConf({{"syslogfilesize_MAX", "400000"}});
  for (int i = 0; i < 300; ++i)
    ASSERT_EQ(TAVOLogSet(1, 1, 1, Sized(std::to_string(i) + ":", 1000).c_str(), nullptr, nullptr, nullptr),
              0);
  ASSERT_GT(ReadFile(kSysLog).size(), 131072u);
  ASSERT_EQ(unlink(kConf), 0);

  ASSERT_EQ(TAVOLogSet(1, 1, 1, Sized("300:", 1000).c_str(), nullptr, nullptr, nullptr), 0);
  EXPECT_TRUE(FileExists(kConf));
  EXPECT_LE(ReadFile(kSysLog).size(), 131072u);
  std::vector<Rec> recs = Walk(kSysLog);
  ASSERT_GT(recs.size(), 100u);
  for (std::size_t i = 0; i < recs.size(); ++i)
    EXPECT_EQ(Seq(recs[i]), 301 - static_cast<int>(recs.size() - i));
}

// ---- Wrap-around and discarding --------------------------------------------

// Records of 100 bytes into a ring of 1000: nine fit (16 to 916), the tenth
// leaves a wrap mark at 916, discards two and goes to 16.
struct WrapCase {
  const char *name;
  int writes;
  Ends header;
  int first;  // oldest record kept
};

class LogWrapTest : public LogRingTest, public ::testing::WithParamInterface<WrapCase> {};

TEST_P(LogWrapTest, OldestRecordsAreDiscardedWholeBehindTheWrapMark) {
  const WrapCase &c = GetParam();
  WriteConf({{"connlogfilesize_MAX", "1000"}});
  for (int i = 1; i <= c.writes; ++i)
    ASSERT_EQ(TAVOLogSet(3, 1, 1, Sized(std::to_string(i) + ":", 100).c_str(), nullptr, nullptr, nullptr), 0);
  Ends h = HeaderOf(kConnLog);
  EXPECT_EQ(h.start, c.header.start);
  EXPECT_EQ(h.end, c.header.end);
  std::string b = ReadFile(kConnLog);
  EXPECT_LE(b.size(), 1000u);
  // Once a 100-byte record no longer fits between 916 and 1000, two zero bytes mark the turn at
  // 916.
  if (c.writes >= 10) {
    EXPECT_EQ(b.substr(916, 2), std::string(2, '\0')) << "wrap mark";
  }
  std::vector<Rec> recs = Walk(kConnLog);
  ASSERT_FALSE(recs.empty());
  EXPECT_EQ(Seq(recs.front()), c.first);
  for (std::size_t i = 0; i < recs.size(); ++i) {
    EXPECT_EQ(Seq(recs[i]), c.first + static_cast<int>(i));
    EXPECT_EQ(recs[i].length, 100);
  }
  EXPECT_EQ(Seq(recs.back()), c.writes);
}

INSTANTIATE_TEST_SUITE_P(Writes, LogWrapTest,
                         ::testing::Values(WrapCase{"first_record", 1, {16, 116}, 1},
                                           WrapCase{"full_before_the_turn", 9, {16, 916}, 1},
                                           WrapCase{"turn", 10, {216, 116}, 3},
                                           WrapCase{"after_the_turn", 11, {316, 216}, 4},
                                           WrapCase{"last_before_the_mark", 17, {916, 816}, 10},
                                           WrapCase{"turn_at_the_mark", 18, {16, 916}, 10},
                                           WrapCase{"second_turn", 19, {216, 116}, 12},
                                           WrapCase{"many_turns", 95, {616, 516}, 88}),
                         tavo::testing::CaseName<WrapCase>);

// The sizes include a 1000-byte record in a 2000-byte ring. After every write, the records left
// must be consecutive, end with the newest, and keep the length their sequence number was written
// with.
TEST_F(LogRingTest, RecordsOfMixedSizesStayWholeAcrossManyTurns) {
  WriteConf({{"connlogfilesize_MAX", "2000"}});
  const std::size_t sizes[] = {60, 300, 70, 700, 129, 256, 1000};
  for (int i = 0; i < 200; ++i) {
    std::size_t len = sizes[i % 7];
    ASSERT_EQ(TAVOLogSet(3, 1, 1, Sized(std::to_string(i) + ":", len).c_str(), nullptr, nullptr, nullptr), 0)
        << i;
    std::vector<Rec> recs = Walk(kConnLog);
    ASSERT_FALSE(recs.empty());
    ASSERT_EQ(Seq(recs.back()), i);
    for (std::size_t k = 0; k < recs.size(); ++k) {
      // The sequence number expected at position k, counted back from the newest, i.
      int seq = i - static_cast<int>(recs.size() - 1 - k);
      ASSERT_EQ(Seq(recs[k]), seq) << "after " << i;
      ASSERT_EQ(recs[k].length, sizes[seq % 7]);
    }
  }
  EXPECT_LE(ReadFile(kConnLog).size(), 2000u);
}

// ---- Cut to a smaller maximum ----------------------------------------------

struct CutCase {
  const char *name;
  std::vector<std::size_t> sizes;  // record lengths, written in turn
  int writes;
  std::string before, after;  // copylogfilesize_MAX
};

class LogCutTest : public LogRingTest, public ::testing::WithParamInterface<CutCase> {};

// Example for the first row: ten 300-byte records hold 3000 bytes, and under 1000, dropping the
// oldest seven leaves 16 + 900 = 916. The cut must keep records 7 to 9, packed from 16.
TEST_P(LogCutTest, CutKeepsTheNewestRecordsWhole) {
  const CutCase &c = GetParam();
  WriteConf({{"copylogfilesize_MAX", c.before}});
  for (int i = 0; i < c.writes; ++i) {
    std::size_t len = c.sizes[static_cast<std::size_t>(i) % c.sizes.size()];
    ASSERT_EQ(TAVOLogSet(6, 1, 1, Sized(std::to_string(i) + ":", len).c_str(), nullptr, nullptr, nullptr), 0);
  }
  std::vector<Rec> before = Walk(kCopyLog);
  auto size = static_cast<long long>(ReadFile(kCopyLog).size());
  long long max = std::atoll(c.after.c_str());
  ASSERT_GT(size, max) << "the fixture must need a cut";
  // What a cut keeps: the newest records that fit under the maximum behind
  // the header (the free space of a wrapped ring is not counted as records).
  long long held = 0;
  for (const Rec &r : before) held += r.length;
  std::size_t first = 0;
  while (first < before.size() && 16 + held > max) held -= before[first++].length;
  std::vector<Rec> kept(before.begin() + static_cast<long>(first), before.end());

  // After the cut, the file ends exactly at the last record, and the header start is back at 16.
  ASSERT_EQ(TAVOLogChangeSize(static_cast<int>(max), 6), 0);
  std::vector<Rec> after = Walk(kCopyLog);
  ASSERT_EQ(after.size(), kept.size());
  ASSERT_FALSE(after.empty());
  int32_t at = 16;
  for (std::size_t i = 0; i < after.size(); ++i) {
    EXPECT_EQ(after[i].text[0], kept[i].text[0]);
    EXPECT_EQ(after[i].length, kept[i].length);
    EXPECT_EQ(after[i].offset, at) << "packed from 16";
    at += after[i].length;
  }
  EXPECT_EQ(Seq(after.back()), c.writes - 1);
  Ends h = HeaderOf(kCopyLog);
  EXPECT_EQ(h.start, 16);
  EXPECT_EQ(h.end, at);
  EXPECT_EQ(static_cast<long long>(ReadFile(kCopyLog).size()), at);
  EXPECT_LE(at, max);
  struct stat st;
  ASSERT_EQ(stat(kCopyLog, &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);

  // The next write under the smaller maximum cuts nothing more and goes on.
  WriteConf({{"copylogfilesize_MAX", c.after}});
  ASSERT_EQ(TAVOLogSet(6, 1, 1, Sized("next:", 300).c_str(), nullptr, nullptr, nullptr), 0);
  std::vector<Rec> last = Walk(kCopyLog);
  ASSERT_FALSE(last.empty());
  EXPECT_EQ(last.back().text[0].substr(0, 5), "next:");
  EXPECT_LE(ReadFile(kCopyLog).size(), static_cast<std::size_t>(max));
}

INSTANTIATE_TEST_SUITE_P(
    Rings, LogCutTest,
    ::testing::Values(CutCase{"unwrapped_300_byte_records", {300}, 10, "4000", "1000"},
                      CutCase{"wrapped_300_byte_records", {300}, 30, "4000", "1000"},
                      CutCase{"unwrapped_mixed", {100, 300, 256, 60}, 12, "4000", "900"},
                      CutCase{"wrapped_mixed", {100, 300, 256, 60, 1000}, 40, "4000", "1500"}),
    tavo::testing::CaseName<CutCase>);

// A missing ring is logged and left uncreated; classes 4 and 9 also return 0 here.
TEST_F(LogRingTest, ChangeSizeOfAMissingFileOrAnotherClassDoesNothing) {
  EXPECT_EQ(TAVOLogChangeSize(1000, 6), 0);
  EXPECT_FALSE(FileExists(kCopyLog));
  EXPECT_TRUE(tavo::testing::SyslogHas("TAVOLogChangeSize : logfile /var/log/tavocopy.log not existed"));
  EXPECT_EQ(TAVOLogChangeSize(1000, 4), 0);
  EXPECT_EQ(TAVOLogChangeSize(1000, 9), 0);
}

// ---- Files that are not what they should be -----------------------------

TEST_F(LogRingTest, FileWithABadHeaderStartsAfresh) {
  // Without the "TAVO" magic, the reader refuses with ERR_BAD_FORMAT, and log-show exits 1 with no
  // output. A write then starts a new ring, with its first record at 16.
  WriteFile(kConnLog, std::string(500, 'X'), 0600);
  ASSERT_EQ(TAVOLogWalk(kConnLog, Collect, nullptr), -1);
  EXPECT_EQ(TLIBErrGet(), ERR_BAD_FORMAT);
  tavo::testing::RunResult shown = tavo::testing::Run({tavo::testing::BuildBin("log-show"), kConnLog});
  EXPECT_EQ(shown.status, 1);
  EXPECT_EQ(shown.out, "");

  ASSERT_EQ(TAVOLogSet(3, 1, 1, "after", nullptr, nullptr, nullptr), 0);
  std::vector<Rec> recs = Walk(kConnLog);
  ASSERT_EQ(recs.size(), 1u);
  EXPECT_EQ(recs[0].offset, 16);
  EXPECT_EQ(recs[0].text[0], "after");
  Ends h = HeaderOf(kConnLog);
  EXPECT_EQ(h.start, 16);
  EXPECT_EQ(h.end, 16 + recs[0].length);
}

TEST_F(LogRingTest, StartOrEndOutsideTheFileResetTheRing) {
  // The magic is right, but start 5000 lies beyond the 16-byte file, so the writer starts the ring
  // over.
  WriteFile(kConnLog, std::string("TAVO") + Put32(0) + Put32(5000) + Put32(16), 0600);
  ASSERT_EQ(TAVOLogSet(3, 1, 1, "after", nullptr, nullptr, nullptr), 0);
  std::vector<Rec> recs = Walk(kConnLog);
  ASSERT_EQ(recs.size(), 1u);
  EXPECT_EQ(recs[0].offset, 16);
}

TEST_F(LogRingTest, RecordsThatDoNotFitAreRefusedNotCut) {
  WriteConf({{"connlogfilesize_MAX", "1000"}});
  ASSERT_EQ(TAVOLogSet(3, 1, 1, "kept", nullptr, nullptr, nullptr), 0);
  std::string before = ReadFile(kConnLog);
  // Over the 16-bit length field.
  std::string big(70000, 'b');
  EXPECT_EQ(TAVOLogSet(3, 1, 1, big.c_str(), nullptr, nullptr, nullptr), -1);
  EXPECT_EQ(TLIBErrGet(), ERR_BAD_PARAMETER);
  std::string parts(16000, 'p');
  EXPECT_EQ(TAVOLogSet(3, 1, 1, parts.c_str(), parts.c_str(), parts.c_str(), parts.c_str()), -1);
  // Within 16 bits but larger than the ring's record area: the ring keeps
  // its records instead of discarding them all for nothing.
  EXPECT_EQ(TAVOLogSet(3, 1, 1, std::string(990, 'r').c_str(), nullptr, nullptr, nullptr), -1);
  EXPECT_EQ(ReadFile(kConnLog), before);
  // The largest record that fits the area still goes in.
  WriteConf({{"connlogfilesize_MAX", "70000"}});
  // Chosen so that header, program, user "u" and text add up to exactly 65535.
  std::string largest(65535 - 24 - kProgram.size() - 1, 'L');
  ASSERT_EQ(TAVOLogSet(3, 1, 1, largest.c_str(), nullptr, nullptr, nullptr), 0);
  std::vector<Rec> recs = Walk(kConnLog);
  ASSERT_EQ(recs.size(), 2u);
  EXPECT_EQ(recs[0].text[0], "kept");
  EXPECT_EQ(recs[1].length, 65535);
}

TEST_F(LogRingTest, WriterThatCannotLockFailsWithoutWriting) {
  ASSERT_EQ(TAVOLogSet(3, 1, 1, "kept", nullptr, nullptr, nullptr), 0);
  std::string before = ReadFile(kConnLog);
  // The lock is held through a separate open file description, so the library's own flock on the
  // ring conflicts with it.
  int holder = open(kConnLog, O_RDONLY | O_CLOEXEC);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(flock(holder, LOCK_EX), 0);
  time_t t0 = std::time(nullptr);
  EXPECT_EQ(TAVOLogSet(3, 1, 1, "blocked", nullptr, nullptr, nullptr), -1);
  EXPECT_EQ(TLIBErrGet(), ERR_LOCK_FAILED);
  EXPECT_GE(std::time(nullptr) - t0, 10) << "the writer waits for the lock first";
  EXPECT_EQ(ReadFile(kConnLog), before);
  close(holder);
  EXPECT_EQ(TAVOLogSet(3, 1, 1, "free", nullptr, nullptr, nullptr), 0);
}

TEST_F(LogRingTest, PlantedLinksAreNeverWrittenThrough) {
  WriteFile("/var/log/victim", "precious\n", 0644);
  WriteConf({});
  // The ring path is a symbolic link to another file; the write fails with ERR_ACCESS_DENIED and
  // the target keeps its content.
  ASSERT_EQ(symlink("/var/log/victim", kConnLog), 0);
  EXPECT_EQ(TAVOLogSet(3, 1, 1, "x", nullptr, nullptr, nullptr), -1);
  EXPECT_EQ(TLIBErrGet(), ERR_ACCESS_DENIED);
  EXPECT_EQ(ReadFile("/var/log/victim"), "precious\n");
  // A second name for another file (a hard link) is refused too.
  ASSERT_EQ(unlink(kConnLog), 0);
  ASSERT_EQ(link("/var/log/victim", kConnLog), 0);
  EXPECT_EQ(TAVOLogSet(3, 1, 1, "x", nullptr, nullptr, nullptr), -1);
  EXPECT_EQ(ReadFile("/var/log/victim"), "precious\n");
  // A dangling link in place of the configuration is not written through.
  ASSERT_EQ(unlink(kConf), 0);
  // A dangling link in place of the configuration must not lead to the configuration being created
  // at its target.
  ASSERT_EQ(symlink("/etc/made-by-link", kConf), 0);
  EXPECT_EQ(TAVOLogSet(5, 1, 1, "x", nullptr, nullptr, nullptr), -1);
  EXPECT_FALSE(FileExists("/etc/made-by-link"));
}

TEST_F(LogRingTest, BrokenRecordLengthsAreRefusedNotWalkedOver) {
  WriteConf({{"connlogfilesize_MAX", "1000"}});
  for (int i = 1; i <= 9; ++i)
    ASSERT_EQ(TAVOLogSet(3, 1, 1, Sized(std::to_string(i) + ":", 100).c_str(), nullptr, nullptr, nullptr), 0);
  // The oldest record's length says 10: shorter than a record header.
  std::string b = ReadFile(kConnLog);
  // Bytes 16 and 17 are the big-endian length of the oldest record; 10 is less than its 24-byte
  // header.
  b[16] = 0;
  b[17] = 10;
  WriteFile(kConnLog, b, 0600);
  EXPECT_EQ(TAVOLogWalk(kConnLog, Collect, nullptr), -1);
  EXPECT_EQ(TLIBErrGet(), ERR_BAD_FORMAT);
  // The next record needs room, so the writer would have to step over it.
  EXPECT_EQ(TAVOLogSet(3, 1, 1, Sized("10:", 100).c_str(), nullptr, nullptr, nullptr), -1);
  EXPECT_EQ(TLIBErrGet(), ERR_BAD_FORMAT);
  Ends h = HeaderOf(kConnLog);
  EXPECT_EQ(h.start, 16);
  EXPECT_EQ(h.end, 916);
  // A length that runs past the end of the records is refused by the reader.
  b[17] = static_cast<char>(200);
  WriteFile(kConnLog, b, 0600);
  EXPECT_EQ(TAVOLogWalk(kConnLog, Collect, nullptr), -1);
}

TEST_F(LogRingTest, WriteByteWritesOnceAndLogsAFailure) {
  // Writes to /dev/full fail with ENOSPC. This gives a write failure that returns -1 with
  // ERR_WRITE_FAILED and a log line naming the count.
  int fd = open("/dev/full", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(TAVOLogWriteByte(fd, "abc", 3), -1);
  EXPECT_EQ(TLIBErrGet(), ERR_WRITE_FAILED);
  close(fd);
  EXPECT_TRUE(tavo::testing::SyslogHas("TAVOLogWriteByte(): write() error!, input count is [3]"));
  fd = open("/var/log/bytes", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(TAVOLogWriteByte(fd, "abc", 3), 3);
  close(fd);
  EXPECT_EQ(ReadFile("/var/log/bytes"), "abc");
}

// ---- The reader tool ---------------------------------------------------------

TEST_F(LogRingTest, LogShowPrintsRecordsOldestFirstOneLineEach) {
  // With TZ set to UTC, the gmtime_r formatting below gives the same wall time as the tool.
  ASSERT_EQ(setenv("TZ", "UTC", 1), 0);
  WriteConf({{"connlogfilesize_MAX", "1000"}});
  for (int i = 1; i <= 12; ++i)
    ASSERT_EQ(
        TAVOLogSet(3, 1, 0x11800602u, Sized(std::to_string(i) + ":", 100).c_str(), nullptr, nullptr, nullptr),
        0);
  ASSERT_EQ(TAVOLogSet(3, 2, 0x11800E02u, "tab\there", "", nullptr, "line\nfeed"), 0);
  tavo::testing::RunResult shown = tavo::testing::Run({tavo::testing::BuildBin("log-show"), kConnLog});
  ASSERT_EQ(shown.status, 0) << shown.err;
  std::vector<std::string> lines = tavo::testing::SplitLines(shown.out);
  std::vector<Rec> recs = Walk(kConnLog);
  ASSERT_EQ(lines.size(), recs.size());
  ASSERT_GE(lines.size(), 5u);
  for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
    SCOPED_TRACE(lines[i]);
    // Each line holds tab-separated fields: time, type, event in hex, user, program and four
    // texts. Texts 2 to 4 are null here, so they print empty.
    EXPECT_NE(lines[i].find("\t1\t0x11800602\tu\t" + kProgram + "\t" + recs[i].text[0] + "\t\t\t"),
              std::string::npos);
  }
  char when[32];
  auto t = static_cast<time_t>(recs.back().time);
  struct tm tm;
  ASSERT_NE(gmtime_r(&t, &tm), nullptr);
  std::strftime(when, sizeof when, "%Y/%m/%d %H:%M:%S", &tm);
  // The tab and newline inside texts print as \t and \n, and the empty text shows as its stored
  // single space.
  EXPECT_EQ(lines.back(),
            std::string(when) + "\t2\t0x11800E02\tu\t" + kProgram + "\ttab\\there\t \t\tline\\nfeed");
}

// ---- Concurrent writers ------------------------------------------------------

TEST_F(LogRingTest, EightWritersAtOnceLeaveOnlyWholeRecordsAndTheNewest) {
  constexpr int kWriters = 8;
  constexpr int kEach = 500;
  WriteConf({{"connlogfilesize_MAX", "4096"}});
  std::vector<pid_t> pids;
  for (int w = 0; w < kWriters; ++w) {
    // Separate processes rather than threads are used, so that the ring is shared only through the
    // file and its lock.
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      int failed = 0;
      for (int i = 0; i < kEach; ++i) {
        // Type is the writer and event is its sequence number, so every record left can be rebuilt
        // and compared. Text lengths cycle from 40 to 220 bytes.
        std::string text =
            std::to_string(w) + ":" + std::to_string(i) + ":" + std::string(40 + (i % 7) * 30, 'w');
        if (TAVOLogSet(3, w, static_cast<uint32_t>(i), text.c_str(), nullptr, nullptr, nullptr) != 0)
          ++failed;
      }
      // _exit ends the child without running exit handlers or flushing stdio buffers copied from
      // the parent.
      _exit(failed == 0 ? 0 : 1);
    }
    pids.push_back(pid);
  }
  for (pid_t pid : pids) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a writer had a failed write";
  }
  std::vector<Rec> recs = Walk(kConnLog);
  ASSERT_FALSE(recs.empty());
  // Each writer's records that are left are its newest, in order, ending
  // with its last; every record holds what its writer wrote.
  std::map<int, std::vector<int>> by_writer;
  std::size_t bytes = 0;
  for (const Rec &r : recs) {
    // Type and event identify the writer and sequence number, which rebuild the exact text
    // written.
    int w = r.type, i = static_cast<int>(r.event);
    std::string text =
        std::to_string(w) + ":" + std::to_string(i) + ":" + std::string(40 + (i % 7) * 30, 'w');
    ASSERT_EQ(r.text[0], text);
    by_writer[w].push_back(i);
    bytes += r.length;
  }
  // Per writer, the sequence numbers left must be consecutive and end at 499.
  for (auto &[w, seqs] : by_writer) {
    EXPECT_EQ(seqs.back(), kEach - 1) << "writer " << w;
    for (std::size_t k = 1; k < seqs.size(); ++k) EXPECT_EQ(seqs[k], seqs[k - 1] + 1) << "writer " << w;
  }
  // Nothing newer than what was needed for room was discarded: the ring is
  // full but for the tail before its wrap mark and the discard margin (less
  // than three of the largest records).
  std::size_t largest = 24 + kProgram.size() + 1 + 6 + 220;
  EXPECT_GE(bytes, 4096u - 16 - 2 - 3 * largest);
}

}  // namespace

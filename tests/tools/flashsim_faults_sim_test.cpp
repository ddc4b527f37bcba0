// Faults of the simulated flash chosen in faults.conf: each kind, when it
// strikes and when it does not, and the power cut.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "platform/kernel_services.h"
#include "support/files.h"
#include "support/flashsim_support.h"
#include "support/unit.h"

namespace {

using namespace flashsim_test;
namespace tu = tavo::testing;

// The ordinary chip's erase block of 64 KiB; every erase in these tests covers whole multiples of
// it.
constexpr uint32_t kBlock = 0x10000;
// mtd1 on the ordinary chip is 24 blocks, so erasing 0 to kZImageSize erases the whole partition,
// and ReadAll returns this many bytes unless a fault shortens it.
constexpr uint32_t kZImageSize = 0x180000;  // ordinary chip, mtd1

// True when every byte reads 0xFF, the erased state; also true for an empty string.
bool AllFF(const std::string &s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) == 0xFF; });
}

// Reads the whole simulator log again on each call and matches a substring anywhere in any line.
bool LogHas(const std::string &text) {
  for (const std::string &l : SimFlash::Log())
    if (l.find(text) != std::string::npos) return true;
  return false;
}

// --- erase, write and verify failures by try ----------------------------------

struct TryCase {
  // One faults.conf line without its newline; the test appends it.
  const char *fault;
  // What erase k of zImage and then a write after it answer, k = 0, 1, 2.
  int erase[3], write[3];
  // The same for rd.gz, two tries.
  int other_erase[2], other_write[2];
};

// Lets gtest print the fault line instead of the struct's raw bytes when a case fails.
void PrintTo(const TryCase &c, std::ostream *os) { *os << c.fault; }

class TryFaultTest : public ::testing::TestWithParam<TryCase> {};

// Tries are counted per partition: erase k of a partition is try k, and a write after it shares
// that try. A failed erase still moves on to the next try: with "erase_fail zImage 1", erase 2
// succeeds.
TEST_P(TryFaultTest, StrikesOnTheChosenTryOnly) {
  const TryCase &c = GetParam();
  SimFlash sim("ordinary");
  // Replaces the whole fault file after the simulator has started; it is read again at each
  // operation.
  SimFlash::SetFaults(std::string(c.fault) + "\n");
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(Erase("mtd1", 0, kZImageSize), c.erase[k]) << "erase " << k;
    // Zero bytes only clear bits, so strict programming accepts them over any content, and an
    // error here can only come from the fault.
    EXPECT_EQ(WriteAt("mtd1", 0, std::string(4096, '\0')), c.write[k]) << "write after erase " << k;
  }
  // rd.gz keeps its own count from 0 despite zImage's three erases, which is why "write_fail * 1"
  // fails rd.gz's second write as well.
  for (int k = 0; k < 2; ++k) {
    EXPECT_EQ(Erase("mtd2", 0, kBlock), c.other_erase[k]) << "rd.gz erase " << k;
    EXPECT_EQ(WriteAt("mtd2", 0, std::string(16, '\0')), c.other_write[k]) << "rd.gz write after erase " << k;
  }
}

// A partition may be named by name, quoted name or device; "*" matches any try or partition; an
// optional errno replaces the default EIO, and a trailing comment is ignored. Cases are named by
// index because fault lines hold spaces and quotes.
INSTANTIATE_TEST_SUITE_P(
    Faults, TryFaultTest,
    ::testing::Values(
        TryCase{"erase_fail zImage 1", {0, EIO, 0}, {0, 0, 0}, {0, 0}, {0, 0}},
        TryCase{"erase_fail mtd1 0 EROFS", {EROFS, 0, 0}, {0, 0, 0}, {0, 0}, {0, 0}},
        TryCase{"erase_fail zImage *", {EIO, EIO, EIO}, {0, 0, 0}, {0, 0}, {0, 0}},
        TryCase{"write_fail zImage 2", {0, 0, 0}, {0, 0, EIO}, {0, 0}, {0, 0}},
        TryCase{
            "write_fail \"zImage\" 0 ENOSPC  # with a comment", {0, 0, 0}, {ENOSPC, 0, 0}, {0, 0}, {0, 0}},
        TryCase{"write_fail * 1", {0, 0, 0}, {0, EIO, 0}, {0, 0}, {0, EIO}},
        TryCase{"erase_fail rd.gz 0", {0, 0, 0}, {0, 0, 0}, {EIO, 0}, {0, 0}}),
    [](const ::testing::TestParamInfo<TryCase> &i) { return "case" + std::to_string(i.index); });

TEST(EraseFault, LeavesThePartitionHalfErased) {
  SimFlash sim("ordinary");
  SimFlash::SetFaults("erase_fail zImage 0\n");
  // Four blocks are asked for and the fault stops after two of them: the first 2 * kBlock read
  // 0xFF and the rest keeps its records.
  ASSERT_EQ(Erase("mtd1", 0, 4 * kBlock), EIO);
  std::string all = ReadAll("mtd1");
  EXPECT_TRUE(AllFF(all.substr(0, 2 * kBlock)));
  EXPECT_EQ(all.substr(2 * kBlock, 64), Records("zImage", 2 * kBlock, 64));
  EXPECT_TRUE(
      LogHas("erase mtd1 \"zImage\" 0x00000000+0x00040000 try=0 -> EIO (erase_fail, 2 of 4 blocks erased)"));
}

// Only reads made while the partition is on try 1 are corrupted; the stored bytes are right, and
// reads on tries 0 and 2 return them.
TEST(VerifyFault, CorruptsWhatIsReadDuringTheTryNotTheChip) {
  SimFlash sim("ordinary");
  SimFlash::SetFaults("verify_fail zImage 1\n");
  std::string data = "fresh image data", got;
  // Before any erase and during try 0: reads are true.
  ASSERT_EQ(ReadAt("mtd1", 0, 16, &got), 0);
  EXPECT_EQ(got, Records("zImage", 0, 16));
  ASSERT_EQ(Erase("mtd1", 0, kBlock), 0);
  ASSERT_EQ(WriteAt("mtd1", 0, data), 0);
  ASSERT_EQ(ReadAt("mtd1", 0, 16, &got), 0);
  EXPECT_EQ(got, data);
  // Try 1: the read-back differs, the chip holds the data.
  ASSERT_EQ(Erase("mtd1", 0, kBlock), 0);
  ASSERT_EQ(WriteAt("mtd1", 0, data), 0);
  ASSERT_EQ(ReadAt("mtd1", 0, 16, &got), 0);
  EXPECT_NE(got, data);
  // The corruption touches the first byte only: the remaining 15 match.
  EXPECT_EQ(got.substr(1), data.substr(1));
  // flashsim-image reads the chip from the state directory, not through /dev/mtd1, so it shows
  // what was stored.
  EXPECT_EQ(Image({"part", "--state", kState, "zImage"}).substr(0, 16), data);
  EXPECT_TRUE(LogHas("read mtd1 \"zImage\" 0x00000000+16 try=1 -> 16 corrupted"));
  // Try 2: true again.
  ASSERT_EQ(Erase("mtd1", 0, kBlock), 0);
  ASSERT_EQ(WriteAt("mtd1", 0, data), 0);
  ASSERT_EQ(ReadAt("mtd1", 0, 16, &got), 0);
  EXPECT_EQ(got, data);
}

// --- stuck bits -----------------------------------------------------------------

TEST(StuckBit, AtZeroSurvivesEraseAndMakesAStrictWriteFail) {
  SimFlash sim("ordinary");
  // Byte 0x10 of zImage (flash 0xFF800010), bit 0.
  SimFlash::SetFaults("stuck_bit 0xFF800010 0 0\n");
  ASSERT_EQ(Erase("mtd1", 0, kBlock), 0);
  std::string got;
  ASSERT_EQ(ReadAt("mtd1", 0x0F, 3, &got), 0);
  // Erase cannot raise the stuck bit, so byte 0x10 reads 0xFE between two 0xFF bytes.
  EXPECT_EQ(got, "\xFF\xFE\xFF");
  // Strict mode refuses 0xFF because it needs bit 0 set; 0x80 has bit 0 clear and succeeds.
  EXPECT_EQ(WriteAt("mtd1", 0x10, "\xFF"), EIO);  // cannot be 1
  EXPECT_EQ(WriteAt("mtd1", 0x10, "\x80"), 0);
  ASSERT_EQ(ReadAt("mtd1", 0x10, 1, &got), 0);
  EXPECT_EQ(got, "\x80");
}

TEST(StuckBit, AtOneIgnoresProgrammingSoTheReadBackDiffers) {
  SimFlash sim("ordinary");
  // rd.gz starts at 0xFF980000. The write of zeros is accepted, yet byte 0 reads back 0x80 because
  // bit 7 stays 1.
  SimFlash::SetFaults("stuck_bit 0xFF980000 7 1\n");  // rd.gz, byte 0, bit 7
  ASSERT_EQ(Erase("mtd2", 0, kBlock), 0);
  ASSERT_EQ(WriteAt("mtd2", 0, std::string(4, '\0')), 0);
  std::string got;
  ASSERT_EQ(ReadAt("mtd2", 0, 4, &got), 0);
  // The explicit length keeps the embedded zero bytes in the string.
  EXPECT_EQ(got, std::string("\x80\0\0\0", 4));
}

// --- short devices ----------------------------------------------------------------

TEST(ShortRead, ShortDirEndsTheDirectoryDeviceBeforeItsEndMark) {
  SimFlash sim("ordinary");
  SimFlash::SetFaults("short_dir\n");
  std::string all = ReadAll("mtd7");
  // Eight 256-byte entries, 2048 bytes in all.
  ASSERT_EQ(all.size(), 8u * 256);  // the 8 entries, not the 0xFF entry after them
  EXPECT_EQ(all.substr(0, 8), std::string("RedBoot\0", 8));
  std::string got;
  ASSERT_EQ(ReadAt("mtd7", 8 * 256, 256, &got), 0);
  // A read starting at the shortened end returns 0 bytes, as at end of file.
  EXPECT_EQ(got.size(), 0u);
  EXPECT_EQ(ReadAll("mtd1").size(), kZImageSize);  // other devices keep their size
  // flashsim-image sees the chip, whole.
  EXPECT_EQ(Directory().size(), 8u);
}

TEST(ShortRead, EndsTheNamedDeviceAtTheGivenByte) {
  SimFlash sim("junior");
  // On the junior chip "FIS Directory" is mtd5.
  SimFlash::SetFaults("short_read \"FIS Directory\" 1000\n");
  std::string got;
  ASSERT_EQ(ReadAt("mtd5", 3 * 256, 256, &got), 0);
  // 1000 - 768 = 232: a read that crosses the short end is cut there.
  EXPECT_EQ(got.size(), 1000u - 3 * 256);
  EXPECT_EQ(ReadAll("mtd5").size(), 1000u);
}

// --- refused requests and devices that do not open ------------------------------

TEST(Refuse, PlacementFisEntryAndInformationRequests) {
  SimFlash sim("ordinary");
  // A refusal without an errno answers EIO; each rule applies only to its request kind and
  // partition.
  SimFlash::SetFaults(
      "refuse place zImage\n"
      "refuse fis rd.gz EPERM\n"
      "refuse info tavocfg ETIMEDOUT\n");
  // One block larger than zImage's 0x180000.
  TAVO_PART_PLACE place{0xFF800000, 0x190000};
  EXPECT_EQ(Request("mtd1", TAVO_MTD_SET_PART_PLACE, &place), EIO);
  // rd.gz moved up one block and shrunk by one block, so it still ends at the same address.
  place = {0xFF990000, 0x2F0000};
  EXPECT_EQ(Request("mtd2", TAVO_MTD_SET_PART_PLACE, &place), 0);
  // Zero-initialised so the copied name ends in NUL and the other fields are zero.
  FIS_MODIFY m{};
  std::strcpy(m.name, "rd.gz");
  EXPECT_EQ(Request("mtd7", TAVO_MTD_MODIFY_FIS_ENTRY, &m), EPERM);
  std::strcpy(m.name, "zImage");
  m.data_length = 0x1234;
  EXPECT_EQ(Request("mtd7", TAVO_MTD_MODIFY_FIS_ENTRY, &m), 0);
  Info info;
  EXPECT_EQ(GetInfo("mtd5", &info), ETIMEDOUT);
  EXPECT_EQ(GetInfo("mtd4", &info), 0);
  std::vector<std::string> lines = PartitionLines();
  // The refused placement left zImage's window unchanged.
  EXPECT_EQ(lines[1], "mtd1 0xFF800000 0x00180000 0x00000000 zImage");  // not moved
  // The refused entry kept its data length, while zImage's accepted change took effect.
  EXPECT_EQ(FindEntry(Directory(), "rd.gz")->data_length, 0x002B1E70u);
  EXPECT_EQ(FindEntry(Directory(), "zImage")->data_length, 0x1234u);
}

TEST(NoOpen, OnlyTheNamedDeviceCannotBeOpened) {
  SimFlash sim("ordinary");
  // By name without an errno the open fails with ENXIO; by device the given EACCES is used.
  SimFlash::SetFaults("no_open \"RedBoot Config\"\nno_open mtd0 EACCES\n");
  int fd;
  EXPECT_EQ(OpenDev("mtd6", O_RDONLY, &fd), ENXIO);
  EXPECT_EQ(OpenDev("mtd0", O_RDWR, &fd), EACCES);
  ASSERT_EQ(OpenDev("mtd7", O_RDONLY, &fd), 0);
  ::close(fd);
}

// --- the fault file itself -------------------------------------------------------

TEST(FaultFile, IsReadAgainAtEveryOperation) {
  SimFlash sim("ordinary");
  // The erase makes the later single-byte writes legal in strict mode, so only the fault can fail
  // them.
  ASSERT_EQ(Erase("mtd1", 0, kBlock), 0);
  EXPECT_EQ(WriteAt("mtd1", 0, "a"), 0);
  SimFlash::SetFaults("write_fail * *\n");
  EXPECT_EQ(WriteAt("mtd1", 1, "b"), EIO);
  // A file holding only a comment lifts every fault without a restart.
  SimFlash::SetFaults("# nothing\n");
  EXPECT_EQ(WriteAt("mtd1", 1, "b"), 0);
}

TEST(FaultFile, AMalformedLineFailsEveryOperationAndSaysWhy) {
  SimFlash sim("ordinary");
  const char *const bad[] = {
      "erse_fail zImage 0",            // unknown kind
      "erase_fail zImage",             // no try
      "write_fail zImage 1 EWHAT",     // unknown errno
      "stuck_bit 0xFF800000 8 1",      // no bit 8
      "refuse erase zImage",           // not a request that can be refused
      "no_open \"RedBoot Config",      // unclosed quote
      "power_cut 10 on wipe",          // unknown kind
      "power_cut 10 on erase,",        // empty kind
      "power_cut 10 zImage on",        // no kinds
      "power_cut 10 on erase on fis",  // on twice
  };
  for (const char *line : bad) {
    // Each bad line is placed second so the error must name faults.conf:2, showing that line
    // numbers are counted.
    SimFlash::SetFaults(std::string("# first line\n") + line + "\n");
    int fd;
    // While the file is malformed even a plain read-only open is refused.
    EXPECT_EQ(OpenDev("mtd1", O_RDONLY, &fd), EINVAL) << line;
    EXPECT_NE(SimFlash::Log().back().find("-> EINVAL (faults.conf:2: "), std::string::npos) << line;
  }
}

// --- power cut ---------------------------------------------------------------------

struct CutCase {
  const char *fault;
  // Set when the kill reaches the shell that runs dd.
  bool shell_killed;  // the shell around dd dies too
};

void PrintTo(const CutCase &c, std::ostream *os) { *os << c.fault; }

class PowerCutTest : public ::testing::TestWithParam<CutCase> {};

TEST_P(PowerCutTest, KillsTheWriterAfterTheGivenBytes) {
  const CutCase &c = GetParam();
  SimFlash sim("ordinary");
  std::string image(65536, 'N');
  tu::WriteFile("/tmp/new", image);
  // Two blocks erased, more than the 64 KiB image, so writes are legal and bytes past the cut stay
  // 0xFF.
  ASSERT_EQ(Erase("mtd1", 0, 2 * kBlock), 0);
  SimFlash::SetFaults(std::string(c.fault) + "\n");
  tu::RunResult r =
      tu::Run({"/bin/sh", "-c", "/bin/dd if=/tmp/new of=/dev/mtd1 bs=16384 2>/dev/null; echo \"dd=$?\""});
  // "upto sh" also kills the shell, so nothing is echoed and the run ends with 137; with no
  // ancestor of that name only dd dies.
  if (c.shell_killed) {
    EXPECT_EQ(r.status, 128 + 9);
    EXPECT_EQ(r.out, "");
  } else {
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "dd=137\n");
  }
  std::string chip = Image({"part", "--state", kState, "zImage"});
  EXPECT_EQ(chip.substr(0, 20000), image.substr(0, 20000));
  EXPECT_TRUE(AllFF(chip.substr(20000, 2 * kBlock - 20000)));
  // 20000 = 16384 + 3616: the first 16 KiB block passes whole and the second write is cut to 3616
  // bytes.
  EXPECT_TRUE(LogHas("-> 3616 power_cut after 20000 bytes by dd["));
  EXPECT_TRUE(LogHas(c.shell_killed ? "power_cut mtd1 \"zImage\" killed sh["
                                    : "power_cut mtd1 \"zImage\" killed dd["));
  // The cut happened once: the next write goes through.
  ASSERT_EQ(Erase("mtd1", 0, 2 * kBlock), 0);
  // faults.conf still holds the power_cut line, yet this write is not cut.
  tu::RunResult again = tu::Run({"/bin/dd", "if=/tmp/new", "of=/dev/mtd1", "bs=16384"});
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(Image({"part", "--state", kState, "zImage"}).substr(0, image.size()), image);
}

INSTANTIATE_TEST_SUITE_P(Faults, PowerCutTest,
                         ::testing::Values(CutCase{"power_cut 20000", false},
                                           CutCase{"power_cut 20000 zImage upto sh", true},
                                           CutCase{"power_cut 20000 upto nosuchprogram", false}),
                         [](const ::testing::TestParamInfo<CutCase> &i) {
                           return "case" + std::to_string(i.index);
                         });

TEST(PowerCut, CountsTheNamedPartitionsBytesOnly) {
  SimFlash sim("ordinary");
  tu::WriteFile("/tmp/new", std::string(8192, 'N'));
  ASSERT_EQ(Erase("mtd1", 0, kBlock), 0);
  ASSERT_EQ(Erase("mtd2", 0, kBlock), 0);
  // Only writes to rd.gz count towards the 100 bytes.
  SimFlash::SetFaults("power_cut 100 rd.gz\n");
  // 8192 bytes to zImage neither count nor trigger the cut.
  EXPECT_EQ(tu::Run({"/bin/dd", "if=/tmp/new", "of=/dev/mtd1", "bs=4096"}).status, 0);
  // The first 4096-byte write to rd.gz crosses 100 bytes, so dd is killed (137) and only 100 bytes
  // reach the chip.
  EXPECT_EQ(tu::Run({"/bin/dd", "if=/tmp/new", "of=/dev/mtd2", "bs=4096"}).status, 128 + 9);
  std::string chip = Image({"part", "--state", kState, "rd.gz"});
  EXPECT_EQ(chip.substr(0, 100), std::string(100, 'N'));
  EXPECT_TRUE(AllFF(chip.substr(100, 8192 - 100)));
}

}  // namespace

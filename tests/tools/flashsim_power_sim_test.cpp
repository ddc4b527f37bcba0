// Power cuts of the simulated flash inside every kind of operation (write,
// erase, the FIS directory rewrite, the disk-on-chip format and partition
// requests), strict writes that fail part-way, the partition windows a
// (re)started unit takes from the directory on the chip, and the byte
// counters that place cut points.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/ioctl.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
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

// One NOR erase block is 65536 bytes; cut offsets in the cases below are counted against it, e.g.
// 0x18000 = 98304 = one whole block plus 32768 bytes into the next.
constexpr uint32_t kBlock = 0x10000;  // NOR erase block
// One disk-on-chip unit is 16384 bytes; 967 of them make the 15843328 bytes a full format counts.
constexpr uint32_t kUnit = 0x4000;    // disk-on-chip unit
constexpr uint32_t kUnits = 967;
// kFormat passes the unit count as the ioctl argument value itself, while kPartition carries a
// pointer to eight uint32_t unit counts.
constexpr unsigned long kFormat = _IO('M', 24);
constexpr unsigned long kPartition = _IOW('M', 25, uint32_t[8]);
// An exit status only ranges over 0 to 255, so -1 can never be mistaken for an errno the child
// returns.
constexpr int kKilled = -1;  // the action's process dies of SIGKILL

// Erased flash reads 0xFF. The cast keeps a signed char 0xFF from comparing as -1, and an empty
// string counts as all erased.
bool AllFF(const std::string &s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) == 0xFF; });
}

// Substring search over every line of the simulator's log.
bool LogHas(const std::string &text) {
  for (const std::string &l : SimFlash::Log())
    if (l.find(text) != std::string::npos) return true;
  return false;
}

// Index of the first log line holding text, or -1.
int LogLine(const std::string &text) {
  // The log is copied once so that every index refers to the same snapshot.
  std::vector<std::string> log = SimFlash::Log();
  for (size_t i = 0; i < log.size(); ++i)
    if (log[i].find(text) != std::string::npos) return static_cast<int>(i);
  return -1;
}

// Output of the image tool's "stats" command for the chip's state, which the tests compare
// verbatim.
std::string Stats() { return Image({"stats", "--state", kState}); }

// Asks the device's driver to move its partition window to start+size; 0 means the request was
// accepted.
int Place(const std::string &dev, uint32_t start, uint32_t size) {
  TAVO_PART_PLACE place{start, size};
  return Request(dev, TAVO_MTD_SET_PART_PLACE, &place);
}

// The name is cut to the field's size with no terminator if it fills it; m is zero-initialised, so
// shorter names are zero-padded. The request always goes to mtd7, the directory's device.
int ModifyFis(const std::string &name, uint32_t base, uint32_t size, uint32_t length) {
  FIS_MODIFY m{};
  std::memcpy(m.name, name.data(), std::min(name.size(), sizeof m.name));
  m.flash_base = base;
  m.size = size;
  m.data_length = length;
  return Request("mtd7", TAVO_MTD_MODIFY_FIS_ENTRY, &m);
}

int Format() {
  int fd;
  // An open failure is returned as is; otherwise the result is the ioctl's errno, read before
  // close can change it.
  if (int err = OpenDev("mtd0", O_RDWR, &fd); err != 0) return err;
  int err = ::ioctl(fd, kFormat, static_cast<unsigned long>(kUnits)) < 0 ? errno : 0;
  ::close(fd);
  return err;
}

// Runs act in a child process (the one a power cut kills): its pid and
// wait status. The child exits with act's errno.
struct Child {
  pid_t pid = 0;
  int status = 0;
};

// The child leaves through _exit with act's result, so it runs none of the parent's exit handlers.
// Its status is read back with waitpid before the function returns.
Child RunChild(int (*act)()) {
  Child c;
  c.pid = ::fork();
  if (c.pid == 0) ::_exit(act());
  ::waitpid(c.pid, &c.status, 0);
  return c;
}

// The child inherits this process name across fork, and the simulator names it in its kill line as
// comm[pid].
std::string OwnComm() {
  std::string comm = tu::ReadFile("/proc/self/comm");
  if (!comm.empty() && comm.back() == '\n') comm.pop_back();
  return comm;
}

// --- cuts inside each kind of operation ---------------------------------------

// What a stretch of a device holds after the action, against what it held
// before: erased, unchanged, the action's new bytes ('N'), or arbitrary
// (neither erased nor unchanged).
enum class Holds { kErased, kOld, kNew, kArbitrary };

// A stretch [off, off+len) of dev's contents as ReadAll returns them, and what it must hold after
// the action.
struct Region {
  const char *dev;
  uint32_t off, len;
  Holds holds;
};

struct CutCase {
  const char *name;
  const char *chip;
  const char *fault;
  // Its bytes fall before the fault line is set.
  int (*prepare)();  // before the fault is set (not counted); null: nothing
  int (*act)();      // in a child process
  int want;          // kKilled, or the errno the child ends with
  std::vector<Region> regions;
  // The test appends " by " before searching the log.
  std::string log;      // the action's log line, up to " by "
  // Matched against the new table by its first five characters, the device name and a space such
  // as "mtd1 ".
  const char *changed;  // the one partitions.conf line that changes, or null
};

// gtest prints a failing parameter this way, as its name and fault line.
void PrintTo(const CutCase &c, std::ostream *os) { *os << c.name << ": " << c.fault; }

int EraseZImageBlock() { return Erase("mtd1", 0, kBlock); }
int EraseRdGzBlock() { return Erase("mtd2", 0, kBlock); }
// Bytes 8 and 9 end up 0x00. A later strict write of 'N' (0x4E) cannot raise those cleared bits
// back to 1, so it fails at offset 8.
int EraseZImageAndZeroByte8() {
  if (int err = Erase("mtd1", 0, kBlock); err != 0) return err;
  return WriteAt("mtd1", 8, std::string(2, '\0'));
}
int EraseZImage4Blocks() { return Erase("mtd1", 0, 4 * kBlock); }
// 4096 bytes are written before the two-block erase. With the cut at 70000, 65904 bytes reach the
// erase: block 0 (65536) completes and the cut lands 368 bytes into block 1.
int WriteRdGzThenEraseZImage() {
  if (int err = WriteAt("mtd2", 0, std::string(4096, 'N')); err != 0) return err;
  return Erase("mtd1", 0, 2 * kBlock);
}
// rd.gz's entry becomes base 0xFF990000, size 0x2F0000 and data length 0x1234.
int MoveRdGzEntry() { return ModifyFis("rd.gz", 0xFF990000, 0x2F0000, 0x1234); }
int WriteZImage16() { return WriteAt("mtd1", 0, std::string(16, 'N')); }
int WriteZImage8K() { return WriteAt("mtd1", 0, std::string(8192, 'N')); }
int FormatAndWriteZImage() {
  if (int err = Format(); err != 0) return err;
  return WriteAt("mtd1", 0, std::string(100, 'N'));
}
int Repartition() {
  // These counts sum to 836 units, fewer than the chip's 967.
  uint32_t units[8] = {16, 100, 188, 512, 4, 8, 4, 4};
  return Request("mtd0", kPartition, units);
}

class CutTest : public ::testing::TestWithParam<CutCase> {};

TEST_P(CutTest, LeavesTheChipAsFarAsTheOperationWent) {
  const CutCase &c = GetParam();
  SimFlash sim(c.chip);
  // The preparation must succeed, or the snapshot would not describe a known state.
  if (c.prepare != nullptr) {
    ASSERT_EQ(c.prepare(), 0);
  }
  std::vector<std::string> before;
  // Contents before the action, needed for the kOld and kArbitrary checks.
  for (const Region &r : c.regions) before.push_back(ReadAll(r.dev).substr(r.off, r.len));
  std::vector<std::string> table = PartitionLines();
  // Faults are set only after the snapshot. An empty fault field sets just "\n", which the
  // strict-write case relies on so that no cut applies.
  SimFlash::SetFaults(std::string(c.fault) + "\n");

  Child child = RunChild(c.act);
  // A cut must kill the child with SIGKILL, and the log must show the kill of exactly this pid
  // having returned 0.
  if (c.want == kKilled) {
    ASSERT_TRUE(WIFSIGNALED(child.status) && WTERMSIG(child.status) == SIGKILL) << child.status;
    EXPECT_TRUE(LogHas(" killed " + OwnComm() + "[" + std::to_string(child.pid) + "] -> 0"));
  } else {
    ASSERT_TRUE(WIFEXITED(child.status)) << child.status;
    EXPECT_EQ(WEXITSTATUS(child.status), c.want);
    // Without a kill there must be no power_cut line at all.
    EXPECT_FALSE(LogHas("power_cut "));
  }
  // The action's own log line must be present, whether or not it was cut.
  EXPECT_TRUE(LogHas(c.log + " by ")) << c.log;

  // Read through the devices: the (restarted) simulator serves on.
  for (size_t i = 0; i < c.regions.size(); ++i) {
    const Region &r = c.regions[i];
    // Reads go through the devices again, so they see the restarted simulator's view.
    std::string now = ReadAll(r.dev).substr(r.off, r.len);
    std::string where = std::string(r.dev) + " at " + std::to_string(r.off);
    switch (r.holds) {
      case Holds::kErased:
        EXPECT_TRUE(AllFF(now)) << where;
        break;
      case Holds::kOld:
        EXPECT_EQ(now, before[i]) << where;
        break;
      case Holds::kNew:
        EXPECT_EQ(now, std::string(r.len, 'N')) << where;
        break;
      case Holds::kArbitrary:
        // Arbitrary means neither the old bytes nor erased, so such a region must not have held
        // all 0xFF before.
        EXPECT_NE(now, before[i]) << where;
        EXPECT_FALSE(AllFF(now)) << where;
        break;
    }
  }
  // The table keeps its line count. Only the line that shares changed's device prefix may differ,
  // and it must equal changed exactly.
  std::vector<std::string> after = PartitionLines();
  ASSERT_EQ(after.size(), table.size());
  for (size_t i = 0; i < after.size(); ++i) {
    bool is_changed = c.changed != nullptr && after[i].substr(0, 5) == std::string(c.changed).substr(0, 5);
    EXPECT_EQ(after[i], is_changed ? std::string(c.changed) : table[i]);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Power, CutTest,
    ::testing::Values(
        CutCase{"EraseCutInItsSecondBlock",
                "ordinary",
                "power_cut 0x18000 zImage on erase upto nosuchprogram",
                nullptr,
                EraseZImage4Blocks,
                kKilled,
                {{"mtd1", 0, kBlock, Holds::kErased},
                 {"mtd1", kBlock, kBlock, Holds::kArbitrary},
                 {"mtd1", 2 * kBlock, 2 * kBlock, Holds::kOld}},
                "erase mtd1 \"zImage\" 0x00000000+0x00040000 try=0 -> EIO power_cut after 98304 bytes "
                "(1 of 4 blocks erased, 0x00010000 left arbitrary)",
                nullptr},
        // 4096 written bytes count first: the cut falls 65904 bytes into the erase.
        CutCase{"WritesAndErasesCountTogether",
                "ordinary",
                "power_cut 70000 on write,erase",
                EraseRdGzBlock,
                WriteRdGzThenEraseZImage,
                kKilled,
                {{"mtd2", 0, 4096, Holds::kNew},
                 {"mtd1", 0, kBlock, Holds::kErased},
                 {"mtd1", kBlock, kBlock, Holds::kArbitrary},
                 {"mtd1", 2 * kBlock, kBlock, Holds::kOld}},
                "erase mtd1 \"zImage\" 0x00000000+0x00020000 try=0 -> EIO power_cut after 70000 bytes "
                "(1 of 2 blocks erased, 0x00010000 left arbitrary)",
                nullptr},
        // The garbled directory names no partition: every window is kept.
        CutCase{
            "DirectoryRewriteCutInItsErase",
            "ordinary",
            "power_cut 100 \"FIS Directory\" on fis",
            nullptr,
            MoveRdGzEntry,
            kKilled,
            {{"mtd7", 0, kBlock, Holds::kArbitrary}},
            "fis mtd7 \"FIS Directory\" \"rd.gz\" base=0xFF990000 size=0x002F0000 length=0x00001234 -> EIO "
            "power_cut after 100 bytes (erase: 0 of 1 blocks erased, 0x00000000 left arbitrary)",
            nullptr},
        // Three entries programmed (rd.gz's the third): the restarted unit
        // finds rd.gz at its new window.
        CutCase{
            "DirectoryRewriteCutInItsProgram",
            "ordinary",
            "power_cut 0x10300 mtd7 on fis",
            nullptr,
            MoveRdGzEntry,
            kKilled,
            {{"mtd7", 0, 0x200, Holds::kOld}, {"mtd7", 0x300, kBlock - 0x300, Holds::kErased}},
            "fis mtd7 \"FIS Directory\" \"rd.gz\" base=0xFF990000 size=0x002F0000 length=0x00001234 -> EIO "
            "power_cut after 66304 bytes (program: 768 of 2048 bytes programmed)",
            "mtd2 0xFF990000 0x002F0000 0x00000000 rd.gz"},
        CutCase{
            "StrictWriteFailsAtItsFirstUnprogrammableByte",
            "ordinary",
            "",
            EraseZImageAndZeroByte8,
            WriteZImage16,
            EIO,
            {{"mtd1", 0, 8, Holds::kNew},
             {"mtd1", 8, 2, Holds::kOld},
             {"mtd1", 10, kBlock - 10, Holds::kErased}},
            "write mtd1 \"zImage\" 0x00000000+16 try=0 -> EIO (strict: 0xFF800008 holds 0x00, cannot program "
            "0x4E)",
            nullptr},
        CutCase{"StrictWriteCutBeforeItsFailingByte",
                "ordinary",
                "power_cut 4 zImage",
                EraseZImageAndZeroByte8,
                WriteZImage16,
                kKilled,
                {{"mtd1", 0, 4, Holds::kNew}, {"mtd1", 4, 4, Holds::kErased}, {"mtd1", 8, 2, Holds::kOld}},
                "write mtd1 \"zImage\" 0x00000000+16 try=0 -> 4 power_cut after 4 bytes",
                nullptr},
        // The default kind is write: an erase neither counts nor is cut.
        CutCase{"WriteCutLeavesErasesAlone",
                "ordinary",
                "power_cut 0 zImage",
                nullptr,
                EraseZImageBlock,
                0,
                {{"mtd1", 0, kBlock, Holds::kErased}, {"mtd1", kBlock, kBlock, Holds::kOld}},
                "erase mtd1 \"zImage\" 0x00000000+0x00010000 try=0 -> 0",
                nullptr},
        // After a format the data length follows the cut write.
        CutCase{"DiskOnChipWriteCut",
                "doc",
                "power_cut 5000 zImage",
                Format,
                WriteZImage8K,
                kKilled,
                {{"mtd1", 0, 5000, Holds::kNew}, {"mtd1", 5000, 3192, Holds::kErased}},
                "write mtd1 \"zImage\" 0x00000000+8192 -> 5000 power_cut after 5000 bytes",
                "mtd1 0x00040000 0x00180000 0x00001388 zImage"},
        // 64 units cleared (mtd0's 16 and 48 of zImage's), the 65th garbled.
        CutCase{"DiskOnChipFormatCut",
                "doc",
                "power_cut 0x100100 mtd0 on format",
                nullptr,
                Format,
                kKilled,
                {{"mtd0", 0, 16 * kUnit, Holds::kErased},
                 {"mtd1", 0, 48 * kUnit, Holds::kErased},
                 {"mtd1", 48 * kUnit, kUnit, Holds::kArbitrary},
                 {"mtd1", 49 * kUnit, 47 * kUnit, Holds::kOld},
                 {"mtd2", 0, 192 * kUnit, Holds::kOld}},
                "format mtd0 \"RedBoot\" units=967 -> EIO power_cut after 1048832 bytes (64 of 967 units "
                "cleared, "
                "unit 64 left arbitrary, the driver's table unchanged)",
                nullptr},
        CutCase{"DiskOnChipPartitionCutKeepsTheOldTable",
                "doc",
                "power_cut 10 * on any",
                nullptr,
                Repartition,
                kKilled,
                {{"mtd0", 0, kUnit, Holds::kArbitrary}, {"mtd0", kUnit, 15 * kUnit, Holds::kOld}},
                "partition mtd0 \"RedBoot\" units=16,100,188,512,4,8,4,4 -> EIO power_cut after 10 bytes (0 "
                "of 967 "
                "units cleared, unit 0 left arbitrary, the driver's table unchanged)",
                nullptr},
        // The chip's requests count for mtd0 or * only.
        CutCase{"FormatCutForAnotherPartitionDoesNotStrike",
                "doc",
                "power_cut 0 zImage on format",
                FormatAndWriteZImage,
                Format,
                0,
                {{"mtd1", 0, 96 * kUnit, Holds::kErased}},
                "format mtd0 \"RedBoot\" units=967 -> 0",
                "mtd1 0x00040000 0x00180000 0x00000000 zImage"}),
    [](const ::testing::TestParamInfo<CutCase> &i) { return std::string(i.param.name); });

// --- windows of a (re)started unit ----------------------------------------------

struct WindowCase {
  const char *name;
  // Runs while the simulator is up. The ASSERTs inside it only end this lambda, not the test.
  void (*change)();  // while the simulator runs, before the restart
  // Its first four characters name the device, and characters 16 to 25 give the window size in
  // hex.
  const char *want;  // the device's partitions.conf line after the restart
  const char *log;   // the window line the restart logs, or null: none
};

void PrintTo(const WindowCase &c, std::ostream *os) { *os << c.name; }

// Rewrites the directory on the chip as a programmer would: entries i of the
// current one in the given order (-1: an end mark).
void PutDirectory(const std::vector<int> &order) {
  // The current directory as the image tool dumps it, in 256-byte entries. A -1 becomes 256 bytes
  // of 0xFF.
  std::string dir = Image({"part", "--state", kState, "mtd7"}), out;
  for (int i : order) out += i < 0 ? std::string(256, '\xFF') : dir.substr(static_cast<size_t>(i) * 256, 256);
  tu::WriteFile("/tmp/dir", out);
  // The rebuilt directory is written to the chip through the image tool, not through the running
  // driver.
  Image({"put", "--state", kState, "mtd7", "/tmp/dir"});
}

// rd.gz's entry (the third) moved to 0xFF990000+0x2F0000 under the given name.
void MoveRdGzEntryNamed(const char *name) {
  std::string dir = Image({"part", "--state", kState, "mtd7"});
  // The third entry. Bytes 0 to 15 hold the name and are zeroed first, so the name must not be
  // longer than 16 bytes.
  std::string entry = dir.substr(2 * 256, 256);
  std::memset(entry.data(), 0, 16);
  std::memcpy(entry.data(), name, std::strlen(name));
  // The base sits at bytes 16 to 19 and the size at bytes 24 to 27, both stored with the most
  // significant byte first.
  entry.replace(16, 4, std::string("\xFF\x99\x00\x00", 4));
  entry.replace(24, 4, std::string("\x00\x2F\x00\x00", 4));
  dir.replace(2 * 256, 256, entry);
  // Only the first 8 entries, 2048 bytes, are put back.
  tu::WriteFile("/tmp/dir", dir.substr(0, 8 * 256));
  Image({"put", "--state", kState, "mtd7", "/tmp/dir"});
}

class WindowTest : public ::testing::TestWithParam<WindowCase> {};

TEST_P(WindowTest, RestartTakesTheWindowFromTheDirectory) {
  const WindowCase &c = GetParam();
  SimFlash sim("ordinary");
  c.change();
  // Stopping and starting again makes the unit read the directory anew and set its windows from
  // it.
  sim.Stop();
  sim.Start();
  std::string dev(c.want, 4);
  std::vector<std::string> lines = PartitionLines();
  // The device's line is found by its four-character prefix.
  auto line =
      std::find_if(lines.begin(), lines.end(), [&](const std::string &l) { return l.rfind(dev, 0) == 0; });
  ASSERT_NE(line, lines.end());
  EXPECT_EQ(*line, c.want);
  Info info;
  ASSERT_EQ(GetInfo(dev, &info), 0);
  // stoul with base 16 accepts the "0x" prefix. The driver's reported size must match the table's,
  // e.g. 0x00300000 for mtd2.
  EXPECT_EQ(info.size, std::stoul(std::string(c.want).substr(16, 10), nullptr, 16));
  // With a log expected, the restart itself must log the window move and its result 0; otherwise
  // no window line may appear at all.
  if (c.log != nullptr)
    EXPECT_TRUE(LogHas(std::string(c.log) + " -> 0 by flashsim[")) << c.log;
  else
    EXPECT_FALSE(LogHas("window "));
}

INSTANTIATE_TEST_SUITE_P(
    Power, WindowTest,
    ::testing::Values(WindowCase{"PlacementTheDirectoryDoesNotRecordIsUndone",
                                 [] { ASSERT_EQ(Place("mtd2", 0xFF990000, 0x2F0000), 0); },
                                 "mtd2 0xFF980000 0x00300000 0x00000000 rd.gz",
                                 "window mtd2 \"rd.gz\" 0xFF980000+0x00300000 was 0xFF990000+0x002F0000"},
                      WindowCase{"RewrittenEntryIsFollowed",
                                 [] { ASSERT_EQ(ModifyFis("rd.gz", 0xFF990000, 0x2F0000, 0x1000), 0); },
                                 "mtd2 0xFF990000 0x002F0000 0x00000000 rd.gz",
                                 "window mtd2 \"rd.gz\" 0xFF990000+0x002F0000 was 0xFF980000+0x00300000"},
                      WindowCase{"PlacementAndEntryAgreeNothingToDo",
                                 [] {
                                   ASSERT_EQ(Place("mtd1", 0xFF800000, 0x190000), 0);
                                   ASSERT_EQ(ModifyFis("zImage", 0xFF800000, 0x190000, 0x1000), 0);
                                 },
                                 "mtd1 0xFF800000 0x00190000 0x00000000 zImage", nullptr},
                      WindowCase{"EntryNotWholeBlocksIsIgnored",
                                 [] { ASSERT_EQ(ModifyFis("rd.gz", 0xFF990000, 0x2F8000, 0x1000), 0); },
                                 "mtd2 0xFF980000 0x00300000 0x00000000 rd.gz", nullptr},
                      WindowCase{"EmptyEntryIsIgnored",
                                 [] { ASSERT_EQ(ModifyFis("rd.gz", 0xFF990000, 0, 0), 0); },
                                 "mtd2 0xFF980000 0x00300000 0x00000000 rd.gz", nullptr},
                      WindowCase{"EntryOutsideTheChipIsIgnored",
                                 [] { ASSERT_EQ(ModifyFis("rd.gz", 0xFFF80000, 0x100000, 0x1000), 0); },
                                 "mtd2 0xFF980000 0x00300000 0x00000000 rd.gz", nullptr},
                      WindowCase{"TheDirectoryNeverMoves",
                                 [] { ASSERT_EQ(ModifyFis("FIS Directory", 0xFFFE0000, 0x10000, 0x800), 0); },
                                 "mtd7 0xFFFF0000 0x00010000 0x00000000 FIS Directory", nullptr},
                      WindowCase{"NamesMatchExactly", [] { MoveRdGzEntryNamed("RD.GZ"); },
                                 "mtd2 0xFF980000 0x00300000 0x00000000 rd.gz", nullptr},
                      // rd.gz's moved entry lies after the end mark.
                      WindowCase{"EntriesAfterTheEndMarkAreIgnored",
                                 [] {
                                   MoveRdGzEntryNamed("rd.gz");
                                   PutDirectory({0, 1, -1, 2});
                                 },
                                 "mtd2 0xFF980000 0x00300000 0x00000000 rd.gz", nullptr}),
    [](const ::testing::TestParamInfo<WindowCase> &i) { return std::string(i.param.name); });

// A restart caused by a power cut must also reset windows to the directory's, logged on the line
// directly after the cut.
TEST(Window, ARestartAfterAPowerCutTakesTheDirectorysWindows) {
  SimFlash sim("ordinary");
  // This placement is not recorded in the directory, so the restart must undo it.
  ASSERT_EQ(Place("mtd2", 0xFF990000, 0x2F0000), 0);
  ASSERT_EQ(Erase("mtd1", 0, kBlock), 0);
  SimFlash::SetFaults("power_cut 10 zImage\n");
  Child child = RunChild(WriteZImage16);
  ASSERT_TRUE(WIFSIGNALED(child.status)) << child.status;
  EXPECT_EQ(PartitionLines()[2], "mtd2 0xFF980000 0x00300000 0x00000000 rd.gz");
  int cut = LogLine("power_cut mtd1 \"zImage\" killed ");
  int window = LogLine("window mtd2 \"rd.gz\" 0xFF980000+0x00300000 was 0xFF990000+0x002F0000 -> 0");
  ASSERT_GE(cut, 0);
  EXPECT_EQ(window, cut + 1);
  std::string got;
  ASSERT_EQ(ReadAt("mtd2", 0, 16, &got), 0);
  // Reading mtd2 at 0 after the restart must return the records of rd.gz's own contents.
  EXPECT_EQ(got, Records("rd.gz", 0, 16));
}

// --- counters -------------------------------------------------------------------

int EraseWriteAndRewriteEntry() {
  // Counts 131072 erase bytes, 4096 write bytes, and 65536 + 2048 = 67584 directory bytes for the
  // rewrite.
  if (int err = Erase("mtd1", 0, 2 * kBlock); err != 0) return err;
  if (int err = WriteAt("mtd1", 0, std::string(4096, 'N')); err != 0) return err;
  return ModifyFis("rd.gz", 0xFF980000, 0x300000, 0x1000);
}

TEST(Stats, CountsTheBytesOfEachKindSinceTheChipWasMade) {
  SimFlash sim("ordinary");
  EXPECT_EQ(Stats(), "write=0 erase=0 fis=0 format=0\n");
  ASSERT_EQ(EraseWriteAndRewriteEntry(), 0);
  // A strict write that fails after 6 bytes counts them; refused ones count nothing.
  ASSERT_EQ(WriteAt("mtd1", 4096, "zz"), 0);
  EXPECT_EQ(WriteAt("mtd1", 4090, std::string(6, '\0') + "y"), EIO);
  // mtd2 holds data at 0, so this write is refused at its first byte and counts nothing.
  EXPECT_EQ(WriteAt("mtd2", 0, "x"), EIO);
  // A length that is not whole blocks is rejected with EINVAL and adds no erase bytes.
  EXPECT_EQ(Erase("mtd1", 0, kBlock + 1), EINVAL);
  // Directory: its block erased, then its 8 entries programmed.
  const std::string counted = "write=4104 erase=131072 fis=67584 format=0\n";
  EXPECT_EQ(Stats(), counted);
  // The counters live in the chip's state and survive a stop. mtd3's block later adds 65536.
  sim.Stop();
  EXPECT_EQ(Stats(), counted);
  sim.Start();
  ASSERT_EQ(Erase("mtd3", 0, kBlock), 0);
  EXPECT_EQ(Stats(), "write=4104 erase=196608 fis=67584 format=0\n");
}

TEST(Stats, CountsTheDiskOnChipsFormatAndWrites) {
  SimFlash sim("doc");
  ASSERT_EQ(Format(), 0);
  ASSERT_EQ(WriteAt("mtd1", 0, std::string(100, 'N')), 0);
  // 15843328 = 967 units × 16384 bytes.
  EXPECT_EQ(Stats(), "write=100 erase=0 fis=0 format=15843328\n");
  sim.Stop();
  // Creating the chip afresh zeroes every counter.
  Image({"create", "--state", kState, "--kind", "doc"});
  EXPECT_EQ(Stats(), "write=0 erase=0 fis=0 format=0\n");
  sim.Start();
}

// What a campaign does: run the work once, read the counts, and place a cut
// by them in a fresh chip; here 256 bytes into the directory's program.
TEST(Stats, PlaceCutsWhereThePowerCutCountsThem) {
  SimFlash sim("ordinary");
  ASSERT_EQ(EraseWriteAndRewriteEntry(), 0);
  ASSERT_EQ(Stats(), "write=4096 erase=131072 fis=67584 format=0\n");
  sim.Stop();
  Image({"create", "--state", kState, "--kind", "ordinary"});
  sim.Start();
  // "on any" counts every kind together: 131072 erase + 4096 write + the directory's 65536-byte
  // erase + 256, which places the cut one entry into the program.
  SimFlash::SetFaults("power_cut " + std::to_string(131072 + 4096 + kBlock + 256) + " on any\n");
  Child child = RunChild(EraseWriteAndRewriteEntry);
  ASSERT_TRUE(WIFSIGNALED(child.status)) << child.status;
  EXPECT_TRUE(LogHas("(program: 256 of 2048 bytes programmed)"));
  std::vector<DirEntry> dir = Directory();
  // Only the first entry was programmed before the cut, so the directory lists only RedBoot. The
  // fis count is 65536 + 256.
  ASSERT_EQ(dir.size(), 1u);
  EXPECT_EQ(dir[0].name, "RedBoot");
  EXPECT_EQ(Stats(), "write=4096 erase=131072 fis=65792 format=0\n");
}

}  // namespace

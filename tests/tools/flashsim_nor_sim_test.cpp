// The simulated NOR flash as the updater meets it through /dev/mtd*: the
// chips flashsim-image makes, device information, erase, programming,
// locks, partition placement, FIS entries and state kept across restarts.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <mtd/mtd-user.h>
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

constexpr uint32_t kBlock = 0x10000;

bool AllFF(const std::string &s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) == 0xFF; });
}

bool LogHas(const std::string &text) {
  for (const std::string &l : SimFlash::Log())
    if (l.find(text) != std::string::npos) return true;
  return false;
}

int Place(const std::string &dev, uint32_t start, uint32_t size) {
  TAVO_PART_PLACE place{start, size};
  return Request(dev, TAVO_MTD_SET_PART_PLACE, &place);
}

int ModifyFis(const std::string &dev, const std::string &name, uint32_t base, uint32_t size,
              uint32_t length) {
  FIS_MODIFY m{};
  std::memcpy(m.name, name.data(), std::min(name.size(), sizeof m.name));
  m.flash_base = base;
  m.size = size;
  m.data_length = length;
  return Request(dev, TAVO_MTD_MODIFY_FIS_ENTRY, &m);
}

// --- the chips --------------------------------------------------------------

struct DeviceCase {
  const char *kind, *device, *name;
};

// The updater's device maps: every name on its device, the device showing
// the partition that the directory describes.
void PrintTo(const DeviceCase &c, std::ostream *os) { *os << c.kind << " " << c.device << " " << c.name; }

class DeviceMapTest : public ::testing::TestWithParam<DeviceCase> {};

TEST_P(DeviceMapTest, DeviceShowsThePartitionTheDirectoryDescribes) {
  const DeviceCase &c = GetParam();
  SimFlash sim(c.kind);
  std::vector<DirEntry> dir = Directory();
  const DirEntry *e = FindEntry(dir, c.name);
  ASSERT_NE(e, nullptr) << c.name;
  Info info;
  ASSERT_EQ(GetInfo(c.device, &info), 0);
  EXPECT_EQ(info.type, static_cast<unsigned>(MTD_NORFLASH));
  EXPECT_EQ(info.flags, static_cast<uint32_t>(MTD_CAP_NORFLASH));
  EXPECT_EQ(info.erasesize, kBlock);
  EXPECT_EQ(info.size, e->size);
  EXPECT_EQ(e->mem_base, e->flash_base);
  EXPECT_LE(e->data_length, e->size);
  std::string all = ReadAll(c.device);
  ASSERT_EQ(all.size(), e->size);
  if (std::string(c.name) == "FIS Directory") {
    EXPECT_EQ(all.substr(0, 8), std::string("RedBoot\0", 8));
    EXPECT_EQ(e->data_length, dir.size() * 256);
  } else {
    EXPECT_EQ(all.substr(0, e->data_length), Records(c.name, 0, e->data_length));
  }
  EXPECT_TRUE(AllFF(all.substr(std::string(c.name) == "FIS Directory" ? dir.size() * 256 : e->data_length)));
}

INSTANTIATE_TEST_SUITE_P(
    Maps, DeviceMapTest,
    ::testing::Values(DeviceCase{"ordinary", "mtd0", "RedBoot"}, DeviceCase{"ordinary", "mtd1", "zImage"},
                      DeviceCase{"ordinary", "mtd2", "rd.gz"}, DeviceCase{"ordinary", "mtd3", "AllLib.tgz"},
                      DeviceCase{"ordinary", "mtd4", "vendor"}, DeviceCase{"ordinary", "mtd5", "tavocfg"},
                      DeviceCase{"ordinary", "mtd6", "RedBoot Config"},
                      DeviceCase{"ordinary", "mtd7", "FIS Directory"},
                      DeviceCase{"junior", "mtd0", "RedBoot"}, DeviceCase{"junior", "mtd1", "zImage"},
                      DeviceCase{"junior", "mtd2", "rd.gz"}, DeviceCase{"junior", "mtd3", "vendor"},
                      DeviceCase{"junior", "mtd4", "RedBoot Config"},
                      DeviceCase{"junior", "mtd5", "FIS Directory"}),
    [](const ::testing::TestParamInfo<DeviceCase> &i) {
      return std::string(i.param.kind) + "_" + i.param.device;
    });

TEST(NorChip, JuniorDirectoryIsTheFirmwaresDefaultTable) {
  SimFlash sim("junior");
  struct Row {
    const char *name;
    uint32_t base, size, length;
  } const want[] = {
      {"RedBoot", 0xFFF00000, 0x00040000, 0x0003A448},
      {"zImage", 0xFFE00000, 0x000D0000, 0x000C5EDA},
      {"rd.gz", 0xFFF40000, 0x000B0000, 0x000AEE2C},
      {"vendor", 0xFFED0000, 0x00010000, 0x00010000},
      {"RedBoot Config", 0xFFEE0000, 0x00010000, 0x00010000},
      {"FIS Directory", 0xFFFF0000, 0x00010000, 0x00000600},
  };
  std::vector<DirEntry> dir = Directory();
  ASSERT_EQ(dir.size(), std::size(want));
  for (size_t i = 0; i < dir.size(); ++i) {
    EXPECT_EQ(dir[i].name, want[i].name);
    EXPECT_EQ(dir[i].flash_base, want[i].base) << want[i].name;
    EXPECT_EQ(dir[i].mem_base, want[i].base) << want[i].name;
    EXPECT_EQ(dir[i].size, want[i].size) << want[i].name;
    EXPECT_EQ(dir[i].entry_point, 0u) << want[i].name;
    EXPECT_EQ(dir[i].data_length, want[i].length) << want[i].name;
  }
}

// zImage lowest and the directory in the top block, partitions back to back:
// what the updater's flash size and rebalancing assume.
TEST(NorChip, OrdinaryPartitionsTileTheChipFromZImageToTheDirectory) {
  SimFlash sim("ordinary");
  std::vector<DirEntry> dir = Directory();
  ASSERT_EQ(dir.size(), 8u);
  std::sort(dir.begin(), dir.end(),
            [](const DirEntry &a, const DirEntry &b) { return a.flash_base < b.flash_base; });
  EXPECT_EQ(dir.front().name, "zImage");
  EXPECT_EQ(dir.front().flash_base, 0xFF800000u);
  EXPECT_EQ(dir.back().name, "FIS Directory");
  EXPECT_EQ(dir.back().flash_base, 0xFFFF0000u);
  uint64_t next = 0xFF800000u;
  for (const DirEntry &e : dir) {
    EXPECT_EQ(e.flash_base, next) << e.name;
    EXPECT_EQ(e.size % kBlock, 0u) << e.name;
    next = uint64_t{e.flash_base} + e.size;
  }
  EXPECT_EQ(next, 0x100000000ull);
}

// --- erase and programming --------------------------------------------------

TEST(NorErase, SetsTheGivenBlocksToFFAndNothingElse) {
  SimFlash sim("ordinary");
  ASSERT_EQ(Erase("mtd1", kBlock, kBlock), 0);
  std::string all = ReadAll("mtd1");
  EXPECT_EQ(all.substr(0, kBlock), Records("zImage", 0, kBlock));
  EXPECT_TRUE(AllFF(all.substr(kBlock, kBlock)));
  EXPECT_EQ(all.substr(2 * kBlock, kBlock), Records("zImage", 2 * kBlock, kBlock));
  // The neighbours on the chip are untouched.
  EXPECT_EQ(ReadAll("mtd2").substr(0, 64), Records("rd.gz", 0, 64));
  EXPECT_TRUE(LogHas("erase mtd1 \"zImage\" 0x00010000+0x00010000 try=0 -> 0"));
}

TEST(NorErase, RefusesRangesThatAreNotWholeBlocksOfThePartition) {
  SimFlash sim("ordinary");
  struct Case {
    uint32_t start, length;
    int flags, want;
  } const cases[] = {
      {0, 0x180000, O_RDWR, 0},                // the whole partition
      {0x8000, kBlock, O_RDWR, EINVAL},        // start inside a block
      {0, kBlock + 1, O_RDWR, EINVAL},         // length not whole blocks
      {0, 0, O_RDWR, EINVAL},                  // nothing
      {0x170000, 2 * kBlock, O_RDWR, EINVAL},  // past the end
      {0, kBlock, O_RDONLY, EPERM},            // opened read-only
  };
  for (const Case &c : cases)
    EXPECT_EQ(Erase("mtd1", c.start, c.length, c.flags), c.want) << std::hex << c.start << "+" << c.length;
}

TEST(NorProgram, WriteOverUnerasedDataAndsWhenNotStrict) {
  SimFlash sim("ordinary", /*strict=*/false);
  std::string old = Records("zImage", 0, 8), data("\x0F\xF0\x55\xAA\x00\xFF\x3C\xC3", 8), got;
  ASSERT_EQ(WriteAt("mtd1", 0, data), 0);
  ASSERT_EQ(ReadAt("mtd1", 0, 8, &got), 0);
  for (size_t i = 0; i < 8; ++i) EXPECT_EQ(got[i], static_cast<char>(old[i] & data[i])) << i;
}

TEST(NorProgram, StrictModeRefusesAWriteThatWouldSetAZeroBit) {
  SimFlash sim("ordinary");
  std::string got;
  // Over unerased data: it fails at its first byte, so nothing changes.
  EXPECT_EQ(WriteAt("mtd1", 0, std::string(4096, 'A')), EIO);
  ASSERT_EQ(ReadAt("mtd1", 0, 64, &got), 0);
  EXPECT_EQ(got, Records("zImage", 0, 64));
  EXPECT_TRUE(LogHas(
      "write mtd1 \"zImage\" 0x00000000+4096 -> EIO (strict: 0xFF800000 holds 0x66, cannot program 0x41)"));
  // Clearing bits only, or the same bytes again, is fine.
  EXPECT_EQ(WriteAt("mtd1", 0, Records("zImage", 0, 64)), 0);
  EXPECT_EQ(WriteAt("mtd1", 64, std::string(32, '\0')), 0);
  // After an erase anything goes, once.
  ASSERT_EQ(Erase("mtd1", 0, kBlock), 0);
  EXPECT_EQ(WriteAt("mtd1", 0, "new image"), 0);
  ASSERT_EQ(ReadAt("mtd1", 0, 9, &got), 0);
  EXPECT_EQ(got, "new image");
  EXPECT_EQ(WriteAt("mtd1", 0, "NEW IMAGE"), 0);  // 'n' to 'N' only clears a bit
  EXPECT_EQ(WriteAt("mtd1", 0, "XYZ"), EIO);
}

TEST(NorProgram, WriteIsCutAtThePartitionsEnd) {
  SimFlash sim("ordinary");
  ASSERT_EQ(Erase("mtd4", 0, kBlock), 0);
  int fd;
  ASSERT_EQ(OpenDev("mtd4", O_WRONLY, &fd), 0);
  EXPECT_EQ(::pwrite(fd, "abcd", 4, kBlock - 2), 2);
  errno = 0;
  EXPECT_EQ(::pwrite(fd, "abcd", 4, kBlock), -1);
  EXPECT_EQ(errno, ENOSPC);
  ::close(fd);
  // tavocfg, the next partition on the chip, is untouched.
  std::string got;
  ASSERT_EQ(ReadAt("mtd5", 0, 16, &got), 0);
  EXPECT_EQ(got, Records("tavocfg", 0, 16));
}

// What dd, as the updater runs it, does to a device: open with O_TRUNC,
// write in 16 KiB blocks, read back.
TEST(NorProgram, DdRoundTripThroughTheDevice) {
  SimFlash sim("junior");
  std::string image;
  for (int i = 0; image.size() < 100000; ++i) image += "image line " + std::to_string(i) + "\n";
  tu::WriteFile("/tmp/zImage", image);
  ASSERT_EQ(Erase("mtd1", 0, 0xD0000), 0);
  tu::RunResult w = tu::Run({"/bin/dd", "if=/tmp/zImage", "of=/dev/mtd1", "bs=16384"});
  ASSERT_EQ(w.status, 0) << w.err;
  tu::RunResult r = tu::Run({"/bin/dd", "if=/dev/mtd1", "of=/tmp/back", "bs=16384"});
  ASSERT_EQ(r.status, 0) << r.err;
  std::string back = tu::ReadFile("/tmp/back");
  ASSERT_EQ(back.size(), 0xD0000u);  // O_TRUNC left the partition's size alone
  EXPECT_EQ(back.substr(0, image.size()), image);
  EXPECT_TRUE(AllFF(back.substr(image.size())));
  EXPECT_EQ(Image({"part", "--state", kState, "zImage"}), back);
}

// --- locks ------------------------------------------------------------------

TEST(NorLock, LockedPartitionRefusesWritesAndErasesUntilUnlocked) {
  SimFlash sim("ordinary");
  ASSERT_EQ(Lock("mtd2", true), 0);
  EXPECT_EQ(Erase("mtd2", 0, kBlock), EROFS);
  EXPECT_EQ(WriteAt("mtd2", 0, std::string(8, '\0')), EROFS);
  EXPECT_EQ(Erase("mtd1", 0, kBlock), 0);  // its neighbour is not locked
  EXPECT_EQ(tu::ReadFile(std::string(kState) + "/locks"),
            "# locked ranges: start size\n0xFF980000 0x00300000\n");
  // Locks are the chip's: they hold across a restart.
  sim.Stop();
  sim.Start();
  EXPECT_EQ(Erase("mtd2", 0, kBlock), EROFS);
  ASSERT_EQ(Lock("mtd2", false), 0);
  EXPECT_EQ(Erase("mtd2", 0, kBlock), 0);
  EXPECT_EQ(WriteAt("mtd2", 0, "ok"), 0);
}

// --- placement ----------------------------------------------------------------

TEST(NorPlace, MovesAndResizesTheWindowOverTheChip) {
  SimFlash sim("ordinary");
  // zImage grows by one block: its window now takes rd.gz's first block.
  ASSERT_EQ(Place("mtd1", 0xFF800000, 0x190000), 0);
  Info info;
  ASSERT_EQ(GetInfo("mtd1", &info), 0);
  EXPECT_EQ(info.size, 0x190000u);
  std::string all = ReadAll("mtd1");
  ASSERT_EQ(all.size(), 0x190000u);
  EXPECT_EQ(all.substr(0x180000, 64), Records("rd.gz", 0, 64));
  // rd.gz moves up one block: its device shows the chip at the new place.
  ASSERT_EQ(Place("mtd2", 0xFF990000, 0x2F0000), 0);
  std::string got;
  ASSERT_EQ(ReadAt("mtd2", 0, 64, &got), 0);
  EXPECT_EQ(got, Records("rd.gz", kBlock, 64));
  std::vector<std::string> lines = PartitionLines();
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[1], "mtd1 0xFF800000 0x00190000 0x00000000 zImage");
  EXPECT_EQ(lines[2], "mtd2 0xFF990000 0x002F0000 0x00000000 rd.gz");
  EXPECT_TRUE(LogHas("place mtd2 \"rd.gz\" 0xFF990000+0x002F0000 was 0xFF980000+0x00300000 -> 0"));
  // The directory does not record these windows: a restart takes its own.
  sim.Stop();
  sim.Start();
  ASSERT_EQ(GetInfo("mtd2", &info), 0);
  EXPECT_EQ(info.size, 0x300000u);
}

TEST(NorPlace, RefusesAPlaceThatIsNotWholeBlocksOfTheChip) {
  SimFlash sim("ordinary");
  struct Case {
    uint32_t start, size;
  } const bad[] = {
      {0xFF808000, 0x180000},  // start inside a block
      {0xFF800000, 0x18F000},  // size not whole blocks
      {0xFF800000, 0},         // empty
      {0xFF700000, 0x180000},  // below the chip
      {0xFFFF0000, 0x20000},   // past the chip's end
  };
  for (const Case &c : bad)
    EXPECT_EQ(Place("mtd1", c.start, c.size), EINVAL) << std::hex << c.start << "+" << c.size;
  Info info;
  ASSERT_EQ(GetInfo("mtd1", &info), 0);
  EXPECT_EQ(info.size, 0x180000u);
}

// --- FIS entries --------------------------------------------------------------

TEST(NorFis, RewritesTheEntryOfThatNameOnly) {
  SimFlash sim("ordinary");
  std::vector<DirEntry> before = Directory();
  // The directory's partition is locked, as after a directory recovery: the
  // driver rewrites it all the same.
  ASSERT_EQ(Lock("mtd7", true), 0);
  ASSERT_EQ(ModifyFis("mtd7", "rd.gz", 0xFF990000, 0x2F0000, 0x123456), 0);
  std::vector<DirEntry> after = Directory();
  ASSERT_EQ(after.size(), before.size());
  for (size_t i = 0; i < after.size(); ++i) {
    if (after[i].name != "rd.gz") {
      EXPECT_EQ(after[i].flash_base, before[i].flash_base) << after[i].name;
      EXPECT_EQ(after[i].size, before[i].size) << after[i].name;
      EXPECT_EQ(after[i].data_length, before[i].data_length) << after[i].name;
      continue;
    }
    EXPECT_EQ(after[i].flash_base, 0xFF990000u);
    EXPECT_EQ(after[i].size, 0x2F0000u);
    EXPECT_EQ(after[i].data_length, 0x123456u);
    EXPECT_EQ(after[i].mem_base, before[i].mem_base);
  }
  // The device shows it too (big-endian words at 16, 24 and 32).
  std::string entry;
  ASSERT_EQ(ReadAt("mtd7", 2 * 256, 256, &entry), 0);
  EXPECT_EQ(entry.substr(0, 6), std::string("rd.gz\0", 6));
  EXPECT_EQ(entry.substr(16, 4), std::string("\xFF\x99\x00\x00", 4));
  EXPECT_EQ(entry.substr(24, 4), std::string("\x00\x2F\x00\x00", 4));
  EXPECT_EQ(entry.substr(32, 4), std::string("\x00\x12\x34\x56", 4));
}

TEST(NorFis, RefusesUnknownNamesAndOtherDevices) {
  SimFlash sim("junior");
  std::vector<DirEntry> before = Directory();
  EXPECT_EQ(ModifyFis("mtd5", "AllLib.tgz", 0xFFE00000, 0x10000, 1), ENOENT);  // not on a junior chip
  EXPECT_EQ(ModifyFis("mtd5", "zimage", 0xFFE00000, 0x10000, 1), ENOENT);      // names are exact
  EXPECT_EQ(ModifyFis("mtd1", "zImage", 0xFFE00000, 0x10000, 1), ENOTTY);      // not the directory's device
  EXPECT_EQ(ModifyFis("mtd5", "0123456789abcdef", 0, 0, 0), EINVAL);           // no end within 16 bytes
  std::vector<DirEntry> after = Directory();
  ASSERT_EQ(after.size(), before.size());
  for (size_t i = 0; i < after.size(); ++i) EXPECT_EQ(after[i].data_length, before[i].data_length);
}

// --- the simulator itself -----------------------------------------------------

TEST(NorState, ChipAndLogOutliveTheSimulator) {
  SimFlash sim("ordinary");
  ASSERT_EQ(Erase("mtd3", 0, kBlock), 0);
  ASSERT_EQ(WriteAt("mtd3", 0, "kept"), 0);
  sim.Stop();
  EXPECT_FALSE(tu::FileExists("/dev/mtd3"));
  EXPECT_EQ(Image({"part", "--state", kState, "mtd3"}).substr(0, 5), "kept\xFF");
  EXPECT_FALSE(tu::FileExists(std::string(kState) + "/flashsim.pid"));
  sim.Start();
  std::string got;
  ASSERT_EQ(ReadAt("mtd3", 0, 4, &got), 0);
  EXPECT_EQ(got, "kept");
  EXPECT_TRUE(LogHas("write mtd3 \"AllLib.tgz\" 0x00000000+4 try=0 -> 4 by "));
  EXPECT_TRUE(LogHas("read mtd3 \"AllLib.tgz\" 0x00000000+4 -> 4 by "));  // erases counted anew
}

TEST(NorState, StartTwiceIsRefusedAndStopTwiceIsHarmless) {
  SimFlash sim("junior");
  tu::RunResult again = tu::Run({tu::BuildBin("flashsim"), "start", "--state", kState, "--dev", "/dev"});
  EXPECT_EQ(again.status, 1);
  EXPECT_NE(again.err.find("already running"), std::string::npos) << again.err;
  sim.Stop();
  tu::RunResult stop = tu::Run({tu::BuildBin("flashsim"), "stop", "--state", kState, "--dev", "/dev"});
  EXPECT_EQ(stop.status, 0) << stop.err;
}

}  // namespace

// The simulated disk-on-chip: 967 units of 16 KiB in eight partitions,
// plain writes, and the driver's format, partition and sizes requests in the
// encodings that reach a FUSE file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/ioctl.h>
#include <mtd/mtd-user.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <string>
#include <vector>

#include "support/files.h"
#include "support/flashsim_support.h"
#include "support/unit.h"

namespace {

using namespace flashsim_test;

constexpr uint32_t kUnit = 16384;
constexpr uint32_t kUnits = 967;

// The host encodings (see tools/flashsim/README.md).
constexpr unsigned long kFormat = _IO('M', 24);
constexpr unsigned long kPartition = _IOW('M', 25, uint32_t[8]);
constexpr unsigned long kSizes = _IOR('M', 26, uint32_t[16]);

bool AllFF(const std::string &s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) == 0xFF; });
}

// Sends a request whose argument is a plain value.
int ValueRequest(const std::string &dev, unsigned long code, unsigned long value) {
  int fd;
  if (int err = OpenDev(dev, O_RDWR, &fd); err != 0) return err;
  int err = ::ioctl(fd, code, value) < 0 ? errno : 0;
  ::close(fd);
  return err;
}

int Sizes(uint32_t words[16]) { return Request("mtd0", kSizes, words); }

TEST(DocChip, DevicesAndTheSizesRequestDescribeTheSameEightPartitions) {
  SimFlash sim("doc");
  uint32_t words[16] = {};
  ASSERT_EQ(Sizes(words), 0);
  std::vector<std::string> dir = tavo::testing::SplitLines(Image({"dir", "--state", kState}));
  ASSERT_EQ(dir.size(), 8u);
  uint64_t total = 0;
  for (int i = 0; i < 8; ++i) {
    std::string dev = "mtd" + std::to_string(i);
    Info info;
    ASSERT_EQ(GetInfo(dev, &info), 0) << dev;
    EXPECT_EQ(info.type, static_cast<unsigned>(MTD_NANDFLASH));
    EXPECT_EQ(info.erasesize, kUnit);
    EXPECT_EQ(info.size, words[2 * i]) << dev;
    EXPECT_EQ(info.size % kUnit, 0u) << dev;
    EXPECT_LE(words[2 * i + 1], words[2 * i]) << dev;
    total += info.size;
    // The partition holds its image up to the data length.
    std::string name = dir[i].substr(0, dir[i].find('\t'));
    std::string got;
    ASSERT_EQ(ReadAt(dev, 0, 64, &got), 0);
    EXPECT_EQ(got, Records(name, 0, 64)) << dev;
  }
  EXPECT_LE(total, uint64_t{kUnits} * kUnit);
  EXPECT_EQ(dir[0].substr(0, 8), "RedBoot\t");
}

TEST(DocWrite, PlainWritesReplaceDataAndGrowTheDataLength) {
  SimFlash sim("doc");
  uint32_t before[16];
  ASSERT_EQ(Sizes(before), 0);
  ASSERT_EQ(WriteAt("mtd1", 0, "new"), 0);  // no erase needed
  std::string got;
  ASSERT_EQ(ReadAt("mtd1", 0, 3, &got), 0);
  EXPECT_EQ(got, "new");
  uint32_t end = before[2] - 16;  // zImage: near its end, past its data
  ASSERT_EQ(WriteAt("mtd1", end, "tail"), 0);
  uint32_t after[16];
  ASSERT_EQ(Sizes(after), 0);
  EXPECT_EQ(after[3], end + 4);
  EXPECT_EQ(after[1], before[1]);  // the other partitions keep theirs
}

TEST(DocFormat, FormatWipesAndPartitionLaysOutTheChip) {
  SimFlash sim("doc");
  ASSERT_EQ(ValueRequest("mtd0", kFormat, kUnits), 0);
  EXPECT_TRUE(AllFF(ReadAll("mtd2")));
  uint32_t words[16];
  ASSERT_EQ(Sizes(words), 0);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(words[2 * i + 1], 0u) << i;
  uint32_t units[8] = {16, 100, 192, 500, 4, 8, 4, 4};
  ASSERT_EQ(Request("mtd0", kPartition, units), 0);
  ASSERT_EQ(Sizes(words), 0);
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(words[2 * i], units[i] * kUnit) << i;
    Info info;
    ASSERT_EQ(GetInfo("mtd" + std::to_string(i), &info), 0);
    EXPECT_EQ(info.size, units[i] * kUnit) << i;
  }
  std::vector<std::string> lines = PartitionLines();
  ASSERT_EQ(lines.size(), 8u);
  EXPECT_EQ(lines[2], "mtd2 0x001D0000 0x00300000 0x00000000 rd.gz");  // after 116 units
  // Written partitions stay where the table puts them.
  ASSERT_EQ(WriteAt("mtd1", 0, "zImage v2"), 0);
  EXPECT_EQ(Image({"part", "--state", kState, "--data", "zImage"}), "zImage v2");
}

TEST(DocFormat, RefusesWrongArgumentsAndOtherDevices) {
  SimFlash sim("doc");
  uint32_t too_many[8] = {16, 100, 192, 600, 4, 8, 40, 8};  // 968 units
  struct Case {
    const char *what;
    int got, want;
  } const cases[] = {
      {"format with another unit count", ValueRequest("mtd0", kFormat, 1000), EINVAL},
      {"format on mtd1", ValueRequest("mtd1", kFormat, kUnits), ENOTTY},
      {"partition beyond the chip", Request("mtd0", kPartition, too_many), EINVAL},
      // The appliance's codes say 4 bytes: FUSE copies the plain value's
      // "address" (EFAULT) or only one word, which the simulator refuses.
      {"format with a data direction", ValueRequest("mtd0", _IOW('M', 24, uint32_t), kUnits), EFAULT},
      {"partition in 4 bytes", Request("mtd0", _IOW('M', 25, uint32_t), too_many), EINVAL},
      {"sizes in 4 bytes", Request("mtd0", _IOR('M', 26, uint32_t), too_many), EINVAL},
      {"lock", Lock("mtd3", true), EOPNOTSUPP},
  };
  for (const Case &c : cases) EXPECT_EQ(c.got, c.want) << c.what;
  // Nothing was wiped.
  std::string got;
  ASSERT_EQ(ReadAt("mtd3", 0, 32, &got), 0);
  EXPECT_EQ(got, Records("AllLib.tgz", 0, 32));
}

}  // namespace

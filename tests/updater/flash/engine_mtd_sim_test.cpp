// Reading the FIS directory and refusing bad arguments, on devices that are
// plain files in the unit's /dev (the MTD requests themselves are tested
// against the simulated flash).
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine_fixture.h"
#include "support/files.h"
#include "support/unit.h"
#include "updater/mtd.h"

namespace {

using engine_test::FisDirectory;
using engine_test::kJuniorRows;
using tavo::testing::SyslogHas;
using tavo::testing::WriteFile;

const char kDevice[] = "/dev/mtd5";

std::string AsText(const std::vector<unsigned char> &bytes) {
  return std::string(bytes.begin(), bytes.end());
}

class MtdAccess : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(std::getenv("TAVO_IN_UNIT"), nullptr) << "runs only in a simulated unit";
  }

  // The junior directory, then the end mark and erased flash.
  static std::string JuniorDirectory() {
    return AsText(FisDirectory(kJuniorRows)) + std::string(1024, '\xFF');
  }
};

TEST_F(MtdAccess, CountThenCopyIntoExactlyTheReportedSize) {
  WriteFile(kDevice, JuniorDirectory());
  int bytes = -1;
  ASSERT_EQ(TAVOMTDGetPartitionInfo(kDevice, nullptr, 0, &bytes), 6);
  ASSERT_EQ(bytes, 1536);

  std::vector<unsigned char> buf(static_cast<size_t>(bytes));
  int copied = -1;
  ASSERT_EQ(TAVOMTDGetPartitionInfo(kDevice, buf.data(), bytes, &copied), 6);
  EXPECT_EQ(copied, 1536);
  EXPECT_EQ(buf, FisDirectory(kJuniorRows));
}

TEST_F(MtdAccess, ABufferOneEntryShortIsRefused) {
  WriteFile(kDevice, JuniorDirectory());
  std::vector<unsigned char> buf(1535);
  int bytes = 0;
  EXPECT_EQ(TAVOMTDGetPartitionInfo(kDevice, buf.data(), 1535, &bytes), -1);
  EXPECT_TRUE(SyslogHas("TAVOMTDGetPartitionInfo("));
  EXPECT_TRUE(SyslogHas("): not enough memory"));
}

TEST_F(MtdAccess, AnErasedFirstEntryIsAnEmptyDirectory) {
  WriteFile(kDevice, std::string(4096, '\xFF'));
  int bytes = -1;
  EXPECT_EQ(TAVOMTDGetPartitionInfo(kDevice, nullptr, 0, &bytes), 0);
  EXPECT_EQ(bytes, 0);
}

// Without its end mark the directory runs into the end of the device.
TEST_F(MtdAccess, ADeviceEndingBeforeTheEndMarkFails) {
  const std::string dir = AsText(FisDirectory(kJuniorRows));
  struct Case {
    const char *what;
    std::string content;
  } cases[] = {
      {"ends after the last entry", dir},
      {"ends inside an entry", dir.substr(0, 1000)},
      {"empty", ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile(kDevice, c.content);
    int bytes = -1;
    EXPECT_EQ(TAVOMTDGetPartitionInfo(kDevice, nullptr, 0, &bytes), -1);
    EXPECT_EQ(bytes, -1) << "nothing is reported for a failed read";
  }
  EXPECT_TRUE(SyslogHas("): failed to read from /dev/mtd5(errno = 0)"));
}

TEST_F(MtdAccess, RefusedArguments) {
  WriteFile(kDevice, JuniorDirectory());
  unsigned char buf[1536];
  int bytes = 0;
  EXPECT_EQ(TAVOMTDGetPartitionInfo(nullptr, nullptr, 0, &bytes), -1);
  EXPECT_EQ(TAVOMTDGetPartitionInfo(kDevice, nullptr, 0, nullptr), -1);
  EXPECT_EQ(TAVOMTDGetPartitionInfo(kDevice, buf, 0, &bytes), -1);
  EXPECT_EQ(TAVOMTDGetPartitionInfo(kDevice, buf, -256, &bytes), -1);
  EXPECT_TRUE(SyslogHas("TAVOMTDGetPartitionInfo("));
  EXPECT_TRUE(SyslogHas("): parameter error"));

  EXPECT_EQ(TAVOMTDGetPartitionInfo("/dev/mtd9", nullptr, 0, &bytes), -1);
  EXPECT_TRUE(SyslogHas("): fail to open mtd device, errno = 2"));
}

// The information record is 32 bytes; a smaller buffer is refused before
// the device is opened, a larger one is cleared over its whole size.
TEST_F(MtdAccess, DeviceInformationBuffer) {
  unsigned char info[40];
  std::memset(info, 0xAA, sizeof info);
  EXPECT_EQ(TAVOMTDGetDeviceInfo("/dev/mtd9", info, 31), -1);
  EXPECT_EQ(info[0], 0xAA) << "a refused buffer is not touched";
  EXPECT_FALSE(SyslogHas("fail to open mtd device, errno = 2"));
  EXPECT_TRUE(SyslogHas("TAVOMTDGetDeviceInfo("));
  EXPECT_EQ(TAVOMTDGetDeviceInfo(nullptr, info, 32), -1);
  EXPECT_EQ(TAVOMTDGetDeviceInfo(kDevice, nullptr, 32), -1);

  // A plain file answers no MTD request.
  WriteFile(kDevice, JuniorDirectory());
  EXPECT_EQ(TAVOMTDGetDeviceInfo(kDevice, info, sizeof info), -1);
  for (unsigned char b : info) EXPECT_EQ(b, 0);
  EXPECT_TRUE(SyslogHas("): fail to get mtd size, errno = 25"));
}

}  // namespace

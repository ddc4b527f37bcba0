// Writing an image onto a device and verifying it, with the progress of the
// write phase. The devices here are plain files and pipes in the unit's
// /dev; the simulated flash is used by the patch tests.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "engine_fixture.h"
#include "support/files.h"
#include "support/unit.h"
#include "updater/engine.h"
#include "updater/status.h"

namespace {

using engine_test::Pattern;

using tavo::testing::FileExists;
using tavo::testing::ReadFile;
using tavo::testing::SyslogHas;
using tavo::testing::WriteFile;

const char kImage[] = "/volume1/upd@te/zImage";
const char kDevice[] = "/dev/mtd1";

// The progress record as "P:65" (letter and number, the rest dropped).
std::string Progress() {
  std::string text;
  if (!tavo::testing::TryReadFile(UPDT_PROGRESS_FILE, &text)) return "";
  size_t second = text.find(':', 2);
  return second == std::string::npos ? text : text.substr(0, second);
}

// Waits until the progress record reads want; false after 20 s.
bool AwaitProgress(const std::string &want) {
  for (int i = 0; i < 20000; ++i) {
    if (Progress() == want) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

std::string P(int n) { return "P:" + std::to_string(n); }

class ImageCopy : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(std::getenv("TAVO_IN_UNIT"), nullptr) << "runs only in a simulated unit";
    gTotalBytes = 0;
    gDoneBytes = 0;
  }
};

TEST_F(ImageCopy, CopiesTheWholeSourceEvenBeyondTheExpectedSize) {
  const std::string image = Pattern(40000);
  WriteFile(kImage, image);
  WriteFile(kDevice, std::string(65536, '\xFF'));
  EXPECT_EQ(UPDTCopyFile(kImage, kDevice, 39999, updt::kCopyChunk), 0);
  // Written from the device's start, neither truncated nor extended.
  EXPECT_EQ(ReadFile(kDevice), image + std::string(65536 - 40000, '\xFF'));
  EXPECT_TRUE(SyslogHas("updater:"));
  EXPECT_TRUE(
      SyslogHas("(UPDTCopyFile) read file [/volume1/upd@te/zImage] only 40000 bytes, 39999 bytes needed: ("));
  EXPECT_EQ(UPDTVerifyFile(kImage, kDevice, 40001, updt::kVerifyChunk), 0);
  EXPECT_TRUE(SyslogHas(
      "(UPDTVerifyFile) read file [/volume1/upd@te/zImage] only 40000 bytes, 40001 bytes needed: ("));
}

TEST_F(ImageCopy, OpenFailuresNameThePath) {
  WriteFile(kDevice, std::string(1024, '\xFF'));
  EXPECT_EQ(UPDTCopyFile("/volume1/upd@te/rd.bin", kDevice, 10, updt::kCopyChunk), -1);
  EXPECT_TRUE(
      SyslogHas("(UPDTCopyFile) open [/volume1/upd@te/rd.bin] error: (2) No such file or directory."));

  // The destination is a device: it is never created.
  WriteFile(kImage, Pattern(100));
  EXPECT_EQ(UPDTCopyFile(kImage, "/dev/mtd6", 100, updt::kCopyChunk), -1);
  EXPECT_FALSE(FileExists("/dev/mtd6"));
  EXPECT_TRUE(SyslogHas("(UPDTCopyFile) open [/dev/mtd6] error: (2)"));

  EXPECT_EQ(UPDTVerifyFile(kImage, "/dev/mtd6", 100, updt::kVerifyChunk), -1);
  EXPECT_TRUE(SyslogHas("(UPDTVerifyFile) open [/dev/mtd6] error: (2)"));
}

TEST_F(ImageCopy, RefusedArgumentsTouchNothing) {
  WriteFile(kImage, Pattern(100));
  WriteFile(kDevice, std::string(128, '\xFF'));
  for (auto *op : {&UPDTCopyFile, &UPDTVerifyFile}) {
    EXPECT_EQ(op(nullptr, kDevice, 100, 16), -1);
    EXPECT_EQ(op(kImage, nullptr, 100, 16), -1);
    EXPECT_EQ(op(kImage, kDevice, 0, 16), -1);
    EXPECT_EQ(op(kImage, kDevice, 100, 0), -1);
  }
  EXPECT_EQ(ReadFile(kDevice), std::string(128, '\xFF'));
  EXPECT_FALSE(FileExists(UPDT_PROGRESS_FILE));
}

TEST_F(ImageCopy, AMismatchIsReportedAtItsChunksStart) {
  const std::string image = Pattern(50000);
  struct Case {
    size_t flipped;  // byte that differs on the device
    const char *offset;
  } cases[] = {{0, "0x0"}, {8191, "0x0"}, {8192, "0x2000"}, {20000, "0x4000"}, {49999, "0xC000"}};
  WriteFile(kImage, image);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.flipped);
    std::string device = image + std::string(100, '\xFF');
    device[c.flipped] = static_cast<char>(device[c.flipped] ^ 0x40);
    WriteFile(kDevice, device);
    EXPECT_EQ(UPDTVerifyFile(kImage, kDevice, image.size(), updt::kVerifyChunk), -1);
    EXPECT_TRUE(SyslogHas(
        std::string("(UPDTVerifyFile) compare file [/volume1/upd@te/zImage] vs [/dev/mtd1] error at "
                    "offset ") +
        c.offset));
  }
  WriteFile(kDevice, image);
  EXPECT_EQ(UPDTVerifyFile(kImage, kDevice, image.size(), updt::kVerifyChunk), 0);
}

TEST_F(ImageCopy, ADeviceShorterThanTheImageFailsTheVerify) {
  const std::string image = Pattern(20000);
  WriteFile(kImage, image);
  WriteFile(kDevice, image.substr(0, 19999));
  EXPECT_EQ(UPDTVerifyFile(kImage, kDevice, image.size(), updt::kVerifyChunk), -1);
  EXPECT_TRUE(SyslogHas("(UPDTVerifyFile) read file [/dev/mtd1] error: ("));
}

// Closes a descriptor when the test leaves, also through a failed ASSERT.
struct Fd {
  int fd;
  ~Fd() {
    if (fd >= 0) close(fd);
  }
};

// The progress record follows every chunk: a pipe as the device lets the
// test hold the copy (and the verify) between two chunks. The test opens the
// pipe for reading and writing first, so that neither side waits for the
// other to open it and its size is set before the first byte is written.
TEST_F(ImageCopy, ProgressAfterEveryChunkFrom60To100) {
  const std::string image = Pattern(4 * 16384);
  WriteFile(kImage, image);
  ASSERT_EQ(mkfifo(kDevice, 0600), 0);
  Fd pipe{open(kDevice, O_RDWR)};
  ASSERT_GE(pipe.fd, 0);
  ASSERT_EQ(fcntl(pipe.fd, F_SETPIPE_SZ, 4096), 4096);
  gTotalBytes = 2 * image.size();

  // The copy cannot finish a chunk (and report it) before the test has read
  // all but 4096 bytes of it.
  auto copy = std::async(std::launch::async, [] { return UPDTCopyFile(kImage, kDevice, 4 * 16384, 16384); });
  std::string written;
  for (int chunk = 1; chunk <= 4; ++chunk) {
    while (written.size() < static_cast<size_t>(chunk) * 16384) {
      char buf[4096];
      ssize_t n = read(pipe.fd, buf, sizeof buf);
      ASSERT_GT(n, 0);
      written.append(buf, static_cast<size_t>(n));
    }
    // Each byte written is 40 / (2 x 65536) of the bar: 5 per chunk.
    EXPECT_TRUE(AwaitProgress(P(60 + 5 * chunk))) << "after chunk " << chunk << ": " << Progress();
  }
  EXPECT_EQ(copy.get(), 0);
  EXPECT_EQ(written, image);
  EXPECT_EQ(gDoneBytes, image.size());

  // The verify reads the device only as the test feeds it, one whole chunk
  // at a time.
  ASSERT_GE(fcntl(pipe.fd, F_SETPIPE_SZ, 65536), 65536);
  auto verify =
      std::async(std::launch::async, [] { return UPDTVerifyFile(kImage, kDevice, 4 * 16384, 8192); });
  for (int chunk = 1; chunk <= 8; ++chunk) {
    ASSERT_EQ(write(pipe.fd, image.data() + (chunk - 1) * 8192, 8192), 8192);
    // 2.5 per chunk, rounded down.
    EXPECT_TRUE(AwaitProgress(P(80 + 5 * chunk / 2))) << "after chunk " << chunk << ": " << Progress();
  }
  EXPECT_EQ(verify.get(), 0);
  EXPECT_EQ(Progress(), P(100));
}

}  // namespace

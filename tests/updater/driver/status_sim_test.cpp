// Progress file, status-file writer and update log, on a simulated unit.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cctype>

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>

#include "support/case_name.h"
#include "support/files.h"
#include "updater/status.h"

namespace {

using tavo::testing::FileExists;
using tavo::testing::ReadFile;
using tavo::testing::SplitLines;
using tavo::testing::WriteFile;

TEST(Progress, ShorterRecordCoversALongerOne) {
  ASSERT_EQ(UPDTSetProgress('P', 100), 0);
  EXPECT_EQ(ReadFile(UPDT_PROGRESS_FILE), "P:100:      ");
  ASSERT_EQ(UPDTSetProgress('A', 0), 0);
  // Written at offset 0 without truncation: the old tail stays behind the
  // new record and the readers' first two fields are the new values.
  EXPECT_EQ(ReadFile(UPDT_PROGRESS_FILE),
            "A:0:      "
            "  ");
}

TEST(Progress, NegativeNumbersKeepTheirSign) {
  struct Case {
    char phase;
    int number;
    const char *text;
  } cases[] = {{'A', -24, "A:-24:      "}, {'P', -20, "P:-20:      "}, {'R', 0, "R:0:      "}};
  for (const Case &c : cases) {
    unlink(UPDT_PROGRESS_FILE);
    ASSERT_EQ(UPDTSetProgress(c.phase, c.number), 0);
    EXPECT_EQ(ReadFile(UPDT_PROGRESS_FILE), c.text);
  }
}

TEST(StatusFile, NeverFollowsAPlantedLink) {
  WriteFile("/etc/victim", "precious\n");
  ASSERT_EQ(symlink("/etc/victim", UPDT_PROGRESS_FILE), 0);
  EXPECT_EQ(UPDTWriteStatusFile(UPDT_PROGRESS_FILE, "A:0:      ", 1), -1);
  EXPECT_EQ(ReadFile("/etc/victim"), "precious\n");

  // A dangling link is not followed to create its target either.
  unlink(UPDT_PROGRESS_FILE);
  ASSERT_EQ(symlink("/etc/created-through-link", UPDT_PROGRESS_FILE), 0);
  EXPECT_EQ(UPDTWriteStatusFile(UPDT_PROGRESS_FILE, "A:0:      ", 1), -1);
  EXPECT_FALSE(FileExists("/etc/created-through-link"));
}

TEST(StatusFile, RefusesWhatIsNotARegularFile) {
  ASSERT_EQ(mkfifo("/tmp/fifo", 0600), 0);
  EXPECT_EQ(UPDTWriteStatusFile("/tmp/fifo", "x", 0), -1);  // and does not hang
  ASSERT_EQ(mkdir("/tmp/dir", 0755), 0);
  EXPECT_EQ(UPDTWriteStatusFile("/tmp/dir", "x", 0), -1);
  EXPECT_EQ(UPDTWriteStatusFile("/no/such/dir/file", "x", 0), -1);
}

TEST(StatusFile, ALockHeldElsewhereGivesMinusTwo) {
  WriteFile("/tmp/status", "old");
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  pid_t holder = fork();
  ASSERT_GE(holder, 0);
  if (holder == 0) {
    int fd = open("/tmp/status", O_RDONLY);
    flock(fd, LOCK_SH);
    (void)write(ready[1], "x", 1);
    pause();
    _exit(0);
  }
  char c;
  ASSERT_EQ(read(ready[0], &c, 1), 1);

  EXPECT_EQ(UPDTWriteStatusFile("/tmp/status", "new", 0), -2);
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(UPDTWriteStatusFile("/tmp/status", "new", 1), -2);
  auto waited = std::chrono::steady_clock::now() - t0;
  // 20 pauses of 337 us at least.
  EXPECT_GE(waited, std::chrono::microseconds(20 * 337));
  EXPECT_EQ(ReadFile("/tmp/status"), "old");

  kill(holder, SIGKILL);
  waitpid(holder, nullptr, 0);
  EXPECT_EQ(UPDTWriteStatusFile("/tmp/status", "new", 0), 0);
  EXPECT_EQ(ReadFile("/tmp/status"), "new");
}

// The web interface reads the progress file and the update log whatever
// umask the updater runs under.
TEST(StatusFile, MadeReadableForAllWhateverTheUmask) {
  struct Case {
    const char *path;
    std::function<void()> write;
  } cases[] = {{UPDT_PROGRESS_FILE, [] { EXPECT_EQ(UPDTSetProgress('A', 0), 0); }},
               {UPDT_LOG_FILE, [] { UPDTLog("Start of the update..."); }}};
  const mode_t old_mask = umask(077);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.path);
    unlink(c.path);
    c.write();
    struct stat st;
    ASSERT_EQ(lstat(c.path, &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
  }
  umask(old_mask);
}

// What another account may have left at a status file's path: the record
// goes into a new file of the updater's own, and the old file (whoever else
// holds it) is not written.
struct Planted {
  const char *name;
  std::function<void()> plant;
};

const char kVictim[] = "/tmp/victim";
const char kVictimText[] = "another file, whose first bytes must not change\n";

class StatusFilePlanted : public ::testing::TestWithParam<Planted> {};

TEST_P(StatusFilePlanted, IsReplacedNeverWrittenThrough) {
  WriteFile(kVictim, kVictimText, 0600);
  GetParam().plant();
  int old_fd = open(UPDT_PROGRESS_FILE, O_RDONLY | O_NOFOLLOW);
  ASSERT_GE(old_fd, 0);

  EXPECT_EQ(UPDTWriteStatusFile(UPDT_PROGRESS_FILE, "P:10:      ", 1), 0);

  EXPECT_EQ(ReadFile(kVictim), kVictimText);
  char old_bytes[128] = {};
  EXPECT_EQ(pread(old_fd, old_bytes, sizeof old_bytes - 1, 0), static_cast<ssize_t>(sizeof kVictimText - 1));
  EXPECT_STREQ(old_bytes, kVictimText);
  close(old_fd);
  struct stat st;
  ASSERT_EQ(lstat(UPDT_PROGRESS_FILE, &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_uid, 0u);
  EXPECT_EQ(st.st_nlink, 1u);
  EXPECT_EQ(st.st_mode & 07777, 0644u);
  EXPECT_EQ(ReadFile(UPDT_PROGRESS_FILE), "P:10:      ");
  EXPECT_FALSE(FileExists(std::string(UPDT_PROGRESS_FILE) + ".tmp"));
}

const Planted kPlanted[] = {
    {"HardLinkToAnotherFile", [] { ASSERT_EQ(link(kVictim, UPDT_PROGRESS_FILE), 0); }},
    {"FileOfAnotherAccount",
     [] {
       WriteFile(UPDT_PROGRESS_FILE, kVictimText, 0666);
       ASSERT_EQ(chown(UPDT_PROGRESS_FILE, 65534, 65534), 0);
     }},
    // A stale temporary name is not followed either.
    {"HardLinkAndTemporaryLink",
     [] {
       ASSERT_EQ(link(kVictim, UPDT_PROGRESS_FILE), 0);
       ASSERT_EQ(symlink(kVictim, UPDT_PROGRESS_FILE ".tmp"), 0);
     }},
};

INSTANTIATE_TEST_SUITE_P(StatusFile, StatusFilePlanted, ::testing::ValuesIn(kPlanted),
                         tavo::testing::CaseName<Planted>);

// The message of an update-log line "YYYY/MM/DD HH:MM:SS<tab>message", or
// "<no stamp>" when the line does not start with such a stamp.
std::string MessageAfterStamp(const std::string &line) {
  static constexpr std::string_view kShape = "dddd/dd/dd dd:dd:dd\t";
  if (line.size() < kShape.size()) return "<no stamp>";
  for (size_t i = 0; i < kShape.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(line[i]);
    if (kShape[i] == 'd' ? !std::isdigit(c) : c != static_cast<unsigned char>(kShape[i])) return "<no stamp>";
  }
  return line.substr(kShape.size());
}

TEST(UpdateLog, DatedLinesKeepTheMessageAsIs) {
  UPDTLog("Start of the update...");
  UPDTLog("with\ta tab and %d %s");
  UPDTLog(nullptr);
  auto lines = SplitLines(ReadFile(UPDT_LOG_FILE));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(MessageAfterStamp(lines[0]), "Start of the update...") << lines[0];
  EXPECT_EQ(MessageAfterStamp(lines[1]), "with\ta tab and %d %s") << lines[1];
}

TEST(UpdateLog, TrimmedOnlyAboveTenThousandBytes) {
  struct Case {
    size_t size;
    bool emptied;
  } cases[] = {{10000, false}, {10001, true}, {0, false}};
  for (const Case &c : cases) {
    WriteFile(UPDT_LOG_FILE, std::string(c.size, 'x'));
    UPDTLogTrim();
    EXPECT_EQ(ReadFile(UPDT_LOG_FILE).size(), c.emptied ? 0 : c.size) << c.size;
  }
  unlink(UPDT_LOG_FILE);
  UPDTLogTrim();  // a missing log stays missing
  EXPECT_FALSE(FileExists(UPDT_LOG_FILE));
}

}  // namespace

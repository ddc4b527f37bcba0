#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "support/files.h"
#include "support/temp_dir.h"
#include "tavosdk/base.h"

namespace {

using tavo::testing::ReadFile;
using tavo::testing::TempDir;
using tavo::testing::WriteFile;

TEST(ErrLogSet, AppendsTextVerbatimWithALineFeed) {
  TempDir dir;
  const std::string log = dir.Join("update.log");  // missing: created
  ASSERT_EQ(TLIBErrLogSet(log.c_str(), "first %d %s line"), 0);
  ASSERT_EQ(TLIBErrLogSet(log.c_str(), "2026/12/13 10:00:00\tsecond"), 0);
  EXPECT_EQ(ReadFile(log), "first %d %s line\n2026/12/13 10:00:00\tsecond\n");
}

TEST(ErrLogSet, RefusesMissingArgumentsAndUnopenableFiles) {
  TempDir dir;
  struct Case {
    const char *path;
    const char *text;
    int code;
  } cases[] = {
      {nullptr, "x", ERR_BAD_PARAMETER},
      {"somewhere", nullptr, ERR_BAD_PARAMETER},
      {"/nonexistent-dir/for/sure/log", "x", ERR_OPEN_FAILED},
  };
  for (const Case &c : cases) {
    TLIBErrSetCode(0);
    EXPECT_EQ(TLIBErrLogSet(c.path, c.text), -1) << (c.path ? c.path : "(null)");
    EXPECT_EQ(TLIBErrGet(), c.code);
    EXPECT_STREQ(TLIBErrGetFile(), c.code ? "error_log_set" : nullptr);
  }
  // A directory cannot be opened for appending.
  TLIBErrSetCode(0);
  EXPECT_EQ(TLIBErrLogSet(dir.path().c_str(), "x"), -1);
  EXPECT_EQ(TLIBErrGet(), ERR_OPEN_FAILED);
}

TEST(ErrLogSet, ReportsAWriteThatCannotReachTheDisk) {
  // /dev/full accepts the open and fails every write with ENOSPC.
  EXPECT_EQ(TLIBErrLogSet("/dev/full", "lost line"), -1);
  EXPECT_EQ(TLIBErrGet(), ERR_WRITE_FAILED);
}

TEST(ErrLogClear, EmptiesCreatesAndIgnoresANullPath) {
  TempDir dir;
  const std::string log = dir.Join("log");
  WriteFile(log, std::string(20000, 'x'));
  EXPECT_EQ(TLIBErrLogClear(log.c_str()), 0);
  EXPECT_EQ(ReadFile(log), "");

  const std::string fresh = dir.Join("fresh");
  EXPECT_EQ(TLIBErrLogClear(fresh.c_str()), 0);
  EXPECT_EQ(ReadFile(fresh), "");

  EXPECT_EQ(TLIBErrLogClear(nullptr), 0);
  EXPECT_EQ(TLIBErrLogClear("/nonexistent-dir/for/sure/log"), 0);
}

}  // namespace

/*
 * Checks that UPDTExecute turns a shell command's outcome into 0 or -1, that updt::ShellQuote
 * keeps every value a single shell word, and where updt::FitsCommandBuffer sets its limit.
 */
#include <gtest/gtest.h>

#include <string>

#include "support/files.h"
#include "support/temp_dir.h"
#include "updater/execute.h"

namespace {

using tavo::testing::FileExists;
using tavo::testing::ReadFile;
using tavo::testing::TempDir;

TEST(Execute, ReportsTheCommandsExitStatus) {
  EXPECT_EQ(UPDTExecute("exit 0"), 0);
  // Any nonzero exit, a death by signal and a null command all come out as -1; the exit status
  // itself is never returned.
  EXPECT_EQ(UPDTExecute("exit 1"), -1);
  EXPECT_EQ(UPDTExecute("exit 255"), -1);
  EXPECT_EQ(UPDTExecute("kill -9 $$"), -1);  // ended by a signal
  EXPECT_EQ(UPDTExecute(nullptr), -1);
}

// Values that would change what a command does if put into it unquoted.
TEST(ShellQuote, EveryValueStaysOneWord) {
  TempDir dir;
  const std::string hostile[] = {
      "plain",
      "FIS Directory",
      "it's",
      "a'b'c",
      "x; touch " + dir.Join("pwned"),
      "$(touch " + dir.Join("pwned") + ")",
      "`touch " + dir.Join("pwned") + "`",
      "back\\slash",
      "new\nline",
      "*",
      "",
      "-rf",
  };
  const std::string out = dir.Join("out");
  for (const std::string &value : hostile) {
    SCOPED_TRACE(value);
    // printf '%s' writes its one argument back unchanged, so the file equals the value only if the
    // quoted value reached printf as exactly one word, the empty string included.
    std::string cmd = "printf '%s' " + updt::ShellQuote(value) + " > " + updt::ShellQuote(out);
    ASSERT_EQ(UPDTExecute(cmd.c_str()), 0);
    EXPECT_EQ(ReadFile(out), value);
  }
  EXPECT_FALSE(FileExists(dir.Join("pwned")));
}

TEST(ShellQuote, CommandBufferLimitCountsTheTerminatingNul) {
  // 255 characters plus the terminating NUL fill a 256-byte buffer; 256 characters do not fit.
  EXPECT_TRUE(updt::FitsCommandBuffer(std::string(255, 'x')));
  EXPECT_FALSE(updt::FitsCommandBuffer(std::string(256, 'x')));
}

}  // namespace

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "sdk_test_support.h"
#include "tavo/err_state.h"
#include "tavosdk/base.h"

namespace {

// The error state is process-global, so each check that needs a pristine
// state runs in a forked child.
using tavo::testing::InChild;

TEST(ErrState, StartsEmpty) {
  InChild([] {
    EXPECT_EQ(TLIBErrGet(), 0);
    EXPECT_EQ(TLIBErrGetFile(), nullptr);
    EXPECT_EQ(TLIBErrGetLine(), 0);
  });
}

TEST(ErrState, KeepsCodeModuleAndLineUntilTheNextRecording) {
  static const char kModule[] = "list_get";
  TLIBErrSet(ERR_BAD_PARAMETER, kModule, 12);
  EXPECT_EQ(TLIBErrGet(), 0x0D00);
  EXPECT_EQ(TLIBErrGetFile(), kModule);  // stored as passed, not copied
  EXPECT_EQ(TLIBErrGetLine(), 12);

  TLIBErrSetCode(ERR_IO_FAILED);
  EXPECT_EQ(TLIBErrGet(), 0x0A00);
  EXPECT_EQ(TLIBErrGetFile(), nullptr);
  EXPECT_EQ(TLIBErrGetLine(), 0);
}

TEST(ErrState, SnapshotIsReplacedAndFreedOnce) {
  TLIBErrSet(ERR_NOT_FOUND, "a", 1);
  const tavo::ErrState &st = tavo::GlobalErrState();
  ASSERT_GT(st.frame_count, 0);
  ASSERT_LE(st.frame_count, tavo::ErrState::kMaxFrames);
  ASSERT_NE(st.frame_lines, nullptr);

  TLIBErrSet(ERR_NOT_FOUND, "b", 2);  // the first block is released (ASan checks leaks)
  EXPECT_NE(st.frame_lines, nullptr);

  TLIBErrStackFree();
  EXPECT_EQ(st.frame_lines, nullptr);
  TLIBErrStackFree();  // nothing released twice
  TLIBErrSet(ERR_NOT_FOUND, "c", 3);
  EXPECT_NE(st.frame_lines, nullptr);
  TLIBErrStackFree();
}

TEST(ErrState, PrintWritesEveryFrameLine) {
  TLIBErrSet(ERR_FAILED, "print", 1);
  const tavo::ErrState &st = tavo::GlobalErrState();
  ::testing::internal::CaptureStdout();
  TLIBErrStackPrint();
  std::string out = ::testing::internal::GetCapturedStdout();
  int lines = 0;
  for (char c : out) lines += c == '\n';
  EXPECT_EQ(lines, st.frame_count);
  EXPECT_NE(out.find(st.frame_lines[0]), std::string::npos);
  TLIBErrStackFree();
}

TEST(ErrState, ForkedChildHasItsOwnCopy) {
  TLIBErrSet(ERR_LOCK_FAILED, "parent", 7);
  InChild([] {
    EXPECT_EQ(TLIBErrGet(), ERR_LOCK_FAILED);
    TLIBErrSet(ERR_UNLOCK_FAILED, "child", 8);
  });
  EXPECT_EQ(TLIBErrGet(), ERR_LOCK_FAILED);
  EXPECT_EQ(TLIBErrGetLine(), 7);
}

}  // namespace

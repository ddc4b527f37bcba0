// Helpers shared by the library's test programs.
#ifndef TESTS_SDK_SDK_TEST_SUPPORT_H
#define TESTS_SDK_SDK_TEST_SUPPORT_H

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "tavo/owners.h"

namespace tavo::testing {

// Runs body in a forked child, for checks that need process-wide state
// (error state, locale) fresh or changed; the child's failures fail the
// test.
template <typename F>
void InChild(F body) {
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    body();
    _exit(::testing::Test::HasFailure() ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// Writes the file path until its file system has no room left.
inline void FillFileSystem(const std::string &path) {
  FilePtr fill(std::fopen(path.c_str(), "we"), &std::fclose);
  ASSERT_NE(fill, nullptr) << path;
  std::string block(4096, 'x');
  while (std::fwrite(block.data(), 1, block.size(), fill.get()) == block.size() &&
         std::fflush(fill.get()) == 0) {
  }
}

}  // namespace tavo::testing

#endif

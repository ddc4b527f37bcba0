// Group writers killed at random moments in a simulated unit: /etc/group
// stays whole and well-formed, and the next open brings the cache in step
// with what the file shows.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "account/user_files_support.h"
#include "support/files.h"
#include "tavo/group_db.h"
#include "tavosdk/group.h"

namespace {

using tavo::testing::ErrText;
using tavo::testing::ReadFile;
using tavo::testing::SplitLines;
using tavo::testing::WriteFile;

// Creates groups one after the other until killed.
[[noreturn]] void CreateGroupsForever(int round) {
  for (int i = 0;; ++i) {
    const std::string name = "g" + std::to_string(round) + "_" + std::to_string(i);
    const char *members[] = {"alice", nullptr};
    TAVOGROUP *group = nullptr;
    if (TAVOGroupAlloc2(&group, name.c_str(), -1, members) == 0) (void)TAVOGroupSet(nullptr, group);
    std::free(group);
  }
}

TEST(GroupCrashTest, KilledWritersLeaveWholeFilesAndTheCacheFollows) {
  tavo::testing::WriteAccountFiles();
  ASSERT_EQ(tavo::testing::SetUsers({{"alice", "pw1", 1030}}), "");
  WriteFile("/etc/group", "#$_@GID__INDEX@_$65536$\nroot:x:0:\nusers:x:100:\n");
  WriteFile("/etc/group_desc", "");
  std::size_t groups = 0;
  for (int round = 0; round < 12; ++round) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) CreateGroupsForever(round);
    ::usleep(static_cast<useconds_t>(20000 + 7919 * round));
    ASSERT_EQ(::kill(pid, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);

    // The open finishes a dump the killed writer left marked, so the
    // file is read as it is after it.
    const tavo::GroupDbPtr db(TAVOGroupDBOpen());
    ASSERT_NE(db, nullptr) << ErrText();
    // The file: the next-gid line, then whole four-field lines.
    const std::vector<std::string> lines = SplitLines(ReadFile("/etc/group"));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0].rfind("#$_@GID__INDEX@_$", 0), 0u) << lines[0];
    std::set<std::string> in_file;
    for (std::size_t i = 1; i < lines.size(); ++i) {
      const std::vector<std::string> f = tavo::testing::Fields(lines[i]);
      ASSERT_EQ(f.size(), 4u) << lines[i];
      in_file.insert(f[0]);
    }
    // The cache holds exactly the groups of the file.
    std::set<std::string> in_cache;
    TAVOGROUP *group = nullptr;
    while (TAVOGroupDBGetByCursor(db.get(), &group, TAVO_GROUP_MASK_LOCAL, 1) == 0)
      in_cache.insert(group->szName);
    std::free(group);
    EXPECT_EQ(in_cache, in_file) << "round " << round;
    groups = in_file.size();
  }
  // The writers got far enough to create groups.
  EXPECT_GT(groups, 2u);
}

}  // namespace

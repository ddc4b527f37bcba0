// A dump killed among the moves of its text files into place: the next open
// finishes the moves before it reads any file, so a renamed user keeps its
// passwords and a renamed group its description; temporary files that no
// mark vouches for are never moved into place.
//
// Each case makes the state a killed dump leaves: the files before a
// rename, the files after it at their temporary names, the first `moved`
// of them already in place (in the dump's order), the mark when the dump had
// got that far, and no cache (the dump had unstamped it).
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "account/user_files_support.h"
#include "support/files.h"
#include "tavo/group_db.h"
#include "tavosdk/account.h"
#include "tavosdk/group.h"

namespace {

using tavo::testing::ErrText;
using tavo::testing::FileExists;
using tavo::testing::ReadFile;
using tavo::testing::WriteFile;

using Snapshot = std::map<std::string, std::string>;

Snapshot Take(const std::vector<std::string> &files) {
  Snapshot s;
  for (const std::string &f : files) s[f] = ReadFile(f);
  return s;
}

// Puts back the state a dump killed after `moved` moves leaves.
void LeaveKilledDump(const std::vector<std::string> &order, const Snapshot &before, const Snapshot &after,
                     std::size_t moved, bool marked, const std::string &mark) {
  for (std::size_t i = 0; i < order.size(); ++i) {
    const std::string &f = order[i];
    const unsigned mode =
        f.find("shadow") != std::string::npos || f.find("smbpasswd") != std::string::npos ? 0600 : 0644;
    WriteFile(f, i < moved ? after.at(f) : before.at(f), mode);
    if (i >= moved) WriteFile(f + ".tmp", after.at(f), mode);
  }
  if (marked) WriteFile(mark, "", 0600);
  ASSERT_EQ(std::system("rm -f /tmp/.db.user* /tmp/.db.group*"), 0);
}

struct Case {
  std::size_t moved;
  bool marked;
};

class UserDumpMark : public ::testing::TestWithParam<Case> {};

TEST_P(UserDumpMark, TheNextOpenFinishesAMarkedDumpAndNeverAnUnmarkedOne) {
  const std::vector<std::string> order = {tavo::testing::kSmbPasswdFile, tavo::testing::kShadowFile,
                                          tavo::testing::kPasswdFile, tavo::testing::kMailFile};
  tavo::testing::WriteAccountFiles();
  ASSERT_EQ(tavo::testing::SetUsers(
                {{"alice", "pw-a", 1030, 100, "", "", "", 0, "a@x"}, {"keeper", "pw-k", 1031, 100}}),
            "");
  const Snapshot before = Take(order);
  ASSERT_EQ(tavo::testing::SetUsers({{"bob", "pw-b", 1030, 100, "", "", "", 0, "b@x"}}, {"alice"}), "");
  const Snapshot after = Take(order);
  const auto [moved, marked] = GetParam();
  LeaveKilledDump(order, before, after, moved, marked, "/etc/user_dump.pending");

  {
    tavo::testing::PasswdLock lock;
    ASSERT_TRUE(lock.held());
    TAVOUSERDB *db = TAVOUserDBOpen();
    ASSERT_NE(db, nullptr) << ErrText();
    TAVOUserDBClose(db);
    EXPECT_EQ(tavo::testing::CacheMatchesFiles(), "");
  }
  EXPECT_FALSE(FileExists("/etc/user_dump.pending"));
  const Snapshot &expected = marked ? after : before;
  for (std::size_t i = 0; i < order.size(); ++i) {
    if (!marked && i < moved) continue;  // an unmarked dump's moves stay as they were
    EXPECT_EQ(ReadFile(order[i]), expected.at(order[i])) << order[i];
  }
  if (!marked) {
    EXPECT_EQ(ReadFile(tavo::testing::kPasswdFile), before.at(tavo::testing::kPasswdFile));
    return;
  }
  // The next dump keeps the renamed user's Samba password and shadow line.
  ASSERT_EQ(tavo::testing::SetUsers({{"carol", "pw-c", 1032, 100}}), "");
  const auto smb = tavo::testing::LinesByName(tavo::testing::kSmbPasswdFile);
  const auto shadow = tavo::testing::LinesByName(tavo::testing::kShadowFile);
  EXPECT_EQ(smb.count("bob"), 1u);
  EXPECT_EQ(shadow.count("bob"), 1u);
  std::string bob_smb;
  for (const std::string &line : tavo::testing::SplitLines(after.at(tavo::testing::kSmbPasswdFile)))
    if (line.rfind("bob:", 0) == 0) bob_smb = line;
  EXPECT_EQ(smb.count("bob") ? smb.at("bob") : "", bob_smb);
  EXPECT_EQ(smb.count("alice") + shadow.count("alice"), 0u);
}

INSTANTIATE_TEST_SUITE_P(Kills, UserDumpMark,
                         ::testing::Values(Case{0, true}, Case{1, true}, Case{2, true}, Case{3, true},
                                           Case{4, true}, Case{0, false}),
                         [](const ::testing::TestParamInfo<Case> &param) {
                           return std::string(param.param.marked ? "Marked" : "Unmarked") + "After" +
                                  std::to_string(param.param.moved) + "Moves";
                         });

TEST(GroupDumpMark, TheNextOpenFinishesAMarkedGroupDump) {
  const std::vector<std::string> order = {"/etc/group", "/etc/group_desc"};
  tavo::testing::WriteAccountFiles();
  ASSERT_EQ(tavo::testing::SetUsers({{"alice", "pw-a", 1030}}), "");
  WriteFile("/etc/group", "#$_@GID__INDEX@_$65536$\nroot:x:0:\nusers:x:100:\n");
  WriteFile("/etc/group_desc", "");
  WriteFile("/usr/tavo/etc/smb.conf", "[global]\n\tworkgroup = CORP\n\tsecurity = user\n");
  const char *members[] = {"alice", nullptr};
  TAVOGROUP *group = nullptr;
  ASSERT_EQ(TAVOGroupAlloc2(&group, "staff", -1, members), 0) << ErrText();
  ASSERT_EQ(TAVOGroupSet(nullptr, group), 0) << ErrText();
  const Snapshot before = Take(order);
  ASSERT_EQ(TAVOGroupAlloc2(&group, "team", 65536, members), 0) << ErrText();
  ASSERT_EQ(TAVOGroupSet("staff", group), 0) << ErrText();
  std::free(group);
  const Snapshot after = Take(order);
  ASSERT_NE(before.at("/etc/group"), after.at("/etc/group"));
  LeaveKilledDump(order, before, after, 0, true, "/etc/group_dump.pending");

  TAVOGROUP *got = nullptr;
  ASSERT_EQ(TAVOGroupGet("team", &got), 0) << ErrText();
  std::free(got);
  EXPECT_FALSE(FileExists("/etc/group_dump.pending"));
  for (const std::string &f : order) EXPECT_EQ(ReadFile(f), after.at(f)) << f;
}

}  // namespace

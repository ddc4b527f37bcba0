// Two processes renaming and re-passwording different users at once, many
// times, through TAVOUserSet: no change is lost in /etc/passwd,
// /etc/shadow, the file-sharing password file, /etc/group or smb.conf.
//
// Writer w owns user "w<w>r<r>": round r renames it to "w<w>r<r+1>" with the
// password "pw<w>.<r+1>". Both users are members of the group "staff" and
// named in the lists of the share "docs", so every rename rewrites those
// files too. Afterwards each file must show both users at their last round.
#include <gtest/gtest.h>

#include <crypt.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "account/user_files_support.h"
#include "account/user_ops_support.h"
#include "hash/hash_test_support.h"
#include "support/files.h"
#include "tavosdk/account.h"

namespace {

using tavo::testing::Fields;
using tavo::testing::GroupMembers;
using tavo::testing::LinesByName;
using tavo::testing::ShareValue;
using tavo::testing::UserFields;

constexpr int kWriters = 2;
constexpr int kRounds = 25;

std::string Name(int w, int r) { return "w" + std::to_string(w) + "r" + std::to_string(r); }
std::string Password(int w, int r) { return "pw" + std::to_string(w) + "." + std::to_string(r); }
UserFields User(int w, int r) { return {Name(w, r), Password(w, r), 1100 + w, 100, "", "", "", 0, ""}; }

[[noreturn]] void Writer(int w, int start_fd) {
  char c;
  while (read(start_fd, &c, 1) > 0) {
  }
  for (int r = 0; r < kRounds; ++r) {
    const std::string old_name = Name(w, r);
    const std::string failed = tavo::testing::SetUserOp(User(w, r + 1), old_name.c_str());
    if (!failed.empty()) {
      std::fprintf(stderr, "writer %d round %d: %s\n", w, r, failed.c_str());
      _exit(r + 1);
    }
  }
  _exit(0);
}

TEST(UserOpsConcurrency, TwoWritersRenamingAtOnceLoseNoChange) {
  tavo::testing::UnitAccounts a;
  a.users = {User(0, 0), User(1, 0)};
  a.staff = Name(0, 0) + "," + Name(1, 0);
  a.team = "";
  a.docs_write = a.staff;
  a.docs_read = Name(1, 0);
  a.media_invalid = Name(0, 0);
  a.media_write = "";
  a.media_read = "@team";
  ASSERT_EQ(tavo::testing::WriteUnitAccounts(a), "");

  int start[2];
  ASSERT_EQ(pipe2(start, O_CLOEXEC), 0);
  std::vector<pid_t> pids;
  for (int w = 0; w < kWriters; ++w) {
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      close(start[1]);
      Writer(w, start[0]);
    }
    pids.push_back(pid);
  }
  close(start[0]);
  close(start[1]);
  for (const pid_t pid : pids) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "writer status " << status;
  }

  const std::map<std::string, std::string> passwd = LinesByName(tavo::testing::kPasswdFile);
  const std::map<std::string, std::string> shadow = LinesByName(tavo::testing::kShadowFile);
  const std::map<std::string, std::string> smb = LinesByName(tavo::testing::kSmbPasswdFile);
  for (int w = 0; w < kWriters; ++w) {
    SCOPED_TRACE(w);
    const std::string name = Name(w, kRounds);
    for (int r = 0; r < kRounds; ++r) EXPECT_EQ(passwd.count(Name(w, r)), 0u) << Name(w, r);
    ASSERT_EQ(passwd.count(name), 1u);
    EXPECT_EQ(Fields(passwd.at(name))[2], std::to_string(1100 + w));
    ASSERT_EQ(shadow.count(name), 1u);
    const std::string crypt_text = Fields(shadow.at(name))[1];
    EXPECT_STREQ(crypt(Password(w, kRounds).c_str(), crypt_text.c_str()), crypt_text.c_str());
    ASSERT_EQ(smb.count(name), 1u);
    EXPECT_EQ(Fields(smb.at(name))[3], tavo::testing::NtHex(Password(w, kRounds)));
  }
  const std::string both = Name(0, kRounds) + "," + Name(1, kRounds);
  EXPECT_EQ(GroupMembers("staff"), both);
  EXPECT_EQ(ShareValue("docs", "write list"), both);
  EXPECT_EQ(ShareValue("docs", "read list"), Name(1, kRounds));
  EXPECT_EQ(ShareValue("media", "invalid users"), Name(0, kRounds));
  tavo::testing::PasswdLock lock;
  EXPECT_EQ(tavo::testing::CacheMatchesFiles(), "");
}

}  // namespace

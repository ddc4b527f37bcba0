// Writers in several processes at once: each addition under the
// password-file lock held exclusive (lock, open, set, dump, close, unlock,
// as the public writers do) loses nothing. Four processes add 25 users each
// with uids chosen by the library; afterwards all 100 are in every text
// file and in the cache, each with a uid of its own.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "account/user_files_support.h"
#include "support/files.h"
#include "tavosdk/account.h"

namespace {

using tavo::testing::Fields;
using tavo::testing::LinesByName;
using tavo::testing::UserFields;

constexpr int kWriters = 4;
constexpr int kUsersEach = 25;

std::string Name(int writer, int k) { return "w" + std::to_string(writer) + "u" + std::to_string(k); }

UserFields User(int writer, int k) {
  const std::string name = Name(writer, k);
  return {name, "pw-" + name, -1, 100, "writer " + std::to_string(writer), "", "", 0, name + "@example.com"};
}

// One writer: waits until the pipe closes (all start together), then adds
// its users one by one. Exits with 0, or with the number of the user that
// failed + 1 (the reason on standard error).
[[noreturn]] void Writer(int writer, int start_fd) {
  char c;
  while (read(start_fd, &c, 1) > 0) {
  }
  for (int k = 0; k < kUsersEach; ++k) {
    tavo::testing::PasswdLock lock;
    std::string failed =
        lock.held() ? tavo::testing::SetUsers({User(writer, k)}) : "lock " + tavo::testing::ErrText();
    if (!failed.empty()) {
      std::fprintf(stderr, "writer %d: %s\n", writer, failed.c_str());
      _exit(k + 1);
    }
  }
  _exit(0);
}

TEST(UserConcurrency, FourWritersAddAHundredUsersAndNoneIsLost) {
  tavo::testing::WriteAccountFiles();
  int start[2];
  ASSERT_EQ(pipe2(start, O_CLOEXEC), 0);
  std::vector<pid_t> pids;
  for (int w = 0; w < kWriters; ++w) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      close(start[1]);
      Writer(w, start[0]);
    }
    pids.push_back(pid);
  }
  close(start[0]);
  close(start[1]);  // go
  for (pid_t pid : pids) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "writer pid " << pid << " status " << status;
  }

  const std::map<std::string, std::string> passwd = LinesByName(tavo::testing::kPasswdFile);
  const std::map<std::string, std::string> shadow = LinesByName(tavo::testing::kShadowFile);
  const std::map<std::string, std::string> smb = LinesByName(tavo::testing::kSmbPasswdFile);
  const std::map<std::string, std::string> mail = LinesByName(tavo::testing::kMailFile, '=');
  EXPECT_EQ(passwd.size(), kWriters * kUsersEach + 2u) << "the writers' users, root and nobody";
  EXPECT_EQ(shadow.size(), kWriters * kUsersEach + 2u);
  EXPECT_EQ(smb.size(), kWriters * kUsersEach + 0u);
  EXPECT_EQ(mail.size(), kWriters * kUsersEach + 0u);
  std::set<std::string> uids;
  for (int w = 0; w < kWriters; ++w) {
    for (int k = 0; k < kUsersEach; ++k) {
      const std::string name = Name(w, k);
      SCOPED_TRACE(name);
      auto p = passwd.find(name);
      ASSERT_NE(p, passwd.end());
      const std::string uid = Fields(p->second)[2];
      EXPECT_TRUE(uids.insert(uid).second) << "uid " << uid << " given twice";
      EXPECT_EQ(p->second, name + ":x:" + uid + ":100:writer " + std::to_string(w) + ":/nonexist:/bin/csh");
      EXPECT_EQ(shadow.count(name), 1u);
      ASSERT_EQ(smb.count(name), 1u);
      EXPECT_EQ(Fields(smb.at(name))[1], uid);
      EXPECT_EQ(mail.count(name), 1u);
    }
  }
  tavo::testing::PasswdLock lock;
  ASSERT_TRUE(lock.held());
  EXPECT_EQ(tavo::testing::CacheMatchesFiles(), "");
}

}  // namespace

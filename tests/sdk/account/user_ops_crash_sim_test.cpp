// Renames killed at random moments: SIGKILL never leaves a partial account
// file or smb.conf, and the next set of any user brings the group member
// lists and the share lists back in step with the user files.
//
// A child renames user "mover" round after round through TAVOUserSet
// ("m<r>" to "m<r+1>", its password changed too), and the test kills it
// with SIGKILL after a random delay, again and again. mover is a member of
// the group "staff" and named in the write list of the share "docs", so a
// rename rewrites /etc/passwd and its siblings, then smb.conf, then
// /etc/group. After each kill every file must be whole: each ends with a
// line feed, has its one mover, and no temporary file has taken its place.
// Then one set of another user ("keeper", its description changed) must
// leave the name in /etc/passwd, /etc/shadow, the Samba password file,
// staff's members and the share's list the same, and the cache in line with
// the files. (A writer killed after
// its dump but before the lists has its rename carried by that next set;
// one killed before its dump leaves the files as they were.)
//
// The number of kills is 30; TAVO_USER_OPS_CRASH_KILLS=N asks for more. The
// random seed is printed and can be given back with
// TAVO_USER_OPS_CRASH_SEED=S.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "account/user_files_support.h"
#include "account/user_ops_support.h"
#include "support/files.h"
#include "tavosdk/account.h"

namespace {

using tavo::testing::Fields;
using tavo::testing::GroupMembers;
using tavo::testing::LinesByName;
using tavo::testing::ShareValue;
using tavo::testing::UserFields;

constexpr int32_t kMoverUid = 1100;

UserFields Mover(int r) {
  return {"m" + std::to_string(r), "pw" + std::to_string(r), kMoverUid, 100, "", "", "", 0, ""};
}
UserFields Keeper(int n) {
  return {"keeper", "keeper-pw", 1101, 100, "kill " + std::to_string(n), "", "", 0, ""};
}

int EnvInt(const char *name, int fallback) {
  const char *v = std::getenv(name);
  return v != nullptr && *v != '\0' ? std::atoi(v) : fallback;
}

// The mover's name now: the user with its uid in /etc/passwd (or in
// another file of its form).
std::string MoverName(const std::string &passwd = tavo::testing::kPasswdFile) {
  for (const auto &[name, line] : LinesByName(passwd))
    if (Fields(line).size() > 2 && Fields(line)[2] == std::to_string(kMoverUid)) return name;
  return "";
}

// Renames the mover round after round until killed.
[[noreturn]] void Writer() {
  for (;;) {
    const std::string now = MoverName();
    if (now.empty()) _exit(10);
    const int r = std::atoi(now.c_str() + 1);
    if (!tavo::testing::SetUserOp(Mover(r + 1), now.c_str()).empty()) _exit(11);
  }
}

// Every way in which a file is not whole, and a shadow or Samba password
// file without exactly one mover line.
std::string Problems() {
  std::string problems;
  for (const char *path :
       {tavo::testing::kPasswdFile, tavo::testing::kShadowFile, tavo::testing::kSmbPasswdFile,
        tavo::testing::kGroupFile, tavo::testing::kSmbConfFile}) {
    std::string text;
    if (!tavo::testing::TryReadFile(path, &text)) {
      problems += std::string(path) + " missing\n";
      continue;
    }
    if (text.empty() || text.back() != '\n')
      problems += std::string(path) + " does not end with a line feed\n";
  }
  const std::string mover = MoverName();
  if (mover.empty()) problems += "no mover in /etc/passwd\n";
  for (const char *path : {tavo::testing::kShadowFile, tavo::testing::kSmbPasswdFile}) {
    int movers = 0;
    for (const auto &[name, line] : LinesByName(path)) movers += name.size() > 1 && name[0] == 'm';
    if (movers != 1) problems += std::string(path) + " lists " + std::to_string(movers) + " movers\n";
  }
  if (ShareValue("docs", "path") != "/volume1/docs") problems += "smb.conf lost the share docs\n";
  return problems;
}

TEST(UserOpsCrash, KilledRenamesLeaveWholeFilesAndTheNextSetBringsTheListsInStep) {
  tavo::testing::UnitAccounts a;
  a.users = {Mover(0), Keeper(0)};
  a.staff = "m0,keeper";
  a.team = "keeper";
  a.docs_write = "m0,@staff";
  a.docs_read = "keeper";
  a.media_invalid = "";
  a.media_write = "keeper";
  a.media_read = "";
  ASSERT_EQ(tavo::testing::WriteUnitAccounts(a), "");

  const int kills = EnvInt("TAVO_USER_OPS_CRASH_KILLS", 30);
  const unsigned seed =
      static_cast<unsigned>(EnvInt("TAVO_USER_OPS_CRASH_SEED", static_cast<int>(std::random_device{}())));
  std::printf("seed %u\n", seed);
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> delay_us(0, 150000);
  int out_of_step = 0, finished = 0;
  for (int n = 1; n <= kills; ++n) {
    SCOPED_TRACE("kill " + std::to_string(n));
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) Writer();
    std::this_thread::sleep_for(std::chrono::microseconds(delay_us(rng)));
    ASSERT_EQ(kill(pid, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the writer stopped by itself: " << status;
    ASSERT_EQ(Problems(), "");
    const std::string mover = MoverName();
    // A writer killed among its dump's moves leaves the dump marked: the
    // next open finishes it, and the mover then has the name the dump
    // wrote.
    const bool moving = tavo::testing::FileExists("/etc/user_dump.pending") &&
                        tavo::testing::FileExists(std::string(tavo::testing::kPasswdFile) + ".tmp");
    finished += moving;
    const std::string expected = moving ? MoverName(std::string(tavo::testing::kPasswdFile) + ".tmp") : mover;
    out_of_step +=
        GroupMembers("staff") != mover + ",keeper" || ShareValue("docs", "write list") != mover + ",@staff";

    ASSERT_EQ(tavo::testing::SetUserOp(Keeper(n), "keeper"), "");
    // A writer killed among its dump's moves left the files naming the
    // mover differently; the next open finished the moves first, so the
    // mover keeps its shadow and Samba password lines.
    ASSERT_EQ(Problems(), "");
    // A set killed before its dump leaves nothing of its rename behind,
    // not even in the cache.
    const std::string now = MoverName();
    EXPECT_EQ(now, expected);
    EXPECT_EQ(LinesByName(tavo::testing::kShadowFile).count(now), 1u) << now;
    EXPECT_EQ(LinesByName(tavo::testing::kSmbPasswdFile).count(now), 1u) << now;
    EXPECT_EQ(GroupMembers("staff"), now + ",keeper");
    EXPECT_EQ(GroupMembers("team"), "keeper");
    EXPECT_EQ(ShareValue("docs", "write list"), now + ",@staff");
    EXPECT_EQ(ShareValue("docs", "read list"), "keeper");
    tavo::testing::PasswdLock lock;
    EXPECT_EQ(tavo::testing::CacheMatchesFiles(), "");
  }
  std::printf("%d of %d kills left the lists behind the user files, %d a dump among its moves\n", out_of_step,
              kills, finished);
}

}  // namespace

// Writers killed at random moments never leave a partial account file, and
// lose nothing that the files already showed.
//
// A child process sets users in rounds, each under the password-file lock
// (exclusive): open, add user "crash<r>", move user "keeper" to round r
// (its description, password, expiry and e-mail address all change), dump,
// close. The test kills it with SIGKILL after a random delay, again and
// again, and after every kill reads the four text files.
//
// The dump replaces each file whole (temporary file, fsync, rename) and
// renames them one after the other: the file-sharing password file, then
// /etc/shadow, /etc/passwd and /etc/mail. What a kill may leave is
// therefore, in each file, only whole lines, each right for its user
// (password strings checked with libcrypt's crypt, hashes recomputed), in
// uid order; keeper's round in the files ordered as the renames are:
// smbpasswd >= shadow >= passwd >= mail, at most one round apart; and no
// file ever going back to an earlier round. A last, unkilled round leaves
// all four files at the same round.
//
// Beyond whole files: no user that a file showed is lost (each file lists
// every crash user up to its round), and the next open brings the cache in
// line with the files (checked every third kill and at the end). One case
// kills a writer at the one moment that matters for that, right after its
// dump and before it closed the cache.
//
// Each case runs in a fresh unit (ctest). The number of kills is 30;
// TAVO_USER_CRASH_KILLS=N asks for more; by hand, one case per unit:
//   export TAVO_USER_CRASH_KILLS=2000
//   tools/unit fresh -- build/bin/sdk_user_crash_sim_test --gtest_filter='*InRenameOrder'
// The random seed is printed and can be given back with
// TAVO_USER_CRASH_SEED=S.
#include <gtest/gtest.h>

#include <crypt.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "account/user_files_support.h"
#include "hash/hash_test_support.h"
#include "support/files.h"
#include "tavosdk/account.h"

namespace {

using tavo::testing::Fields;
using tavo::testing::UserFields;

constexpr int32_t kKeeperUid = 1050;
constexpr int32_t kFirstCrashUid = 1100;
constexpr int kStart = -1;  // the round the fixture stands at

std::string Password(int round) { return "pw" + std::to_string(round); }
std::string CrashName(int i) { return "crash" + std::to_string(i); }
std::string CrashPassword(int i) { return "c" + std::to_string(i); }

UserFields Keeper(int round) {
  return {"keeper",
          Password(round),
          kKeeperUid,
          100,
          "round " + std::to_string(round),
          "",
          "",
          20000 + round,
          "round" + std::to_string(round) + "@example.com"};
}

UserFields Crash(int i) {
  return {CrashName(i), CrashPassword(i), kFirstCrashUid + i, 100, "c" + std::to_string(i)};
}

int EnvInt(const char *name, int fallback) {
  const char *v = std::getenv(name);
  return v != nullptr && *v != '\0' ? std::atoi(v) : fallback;
}

// The writer: rounds until killed (or max_rounds rounds). Exits 0 after
// max_rounds, else with the number of the step that failed.
[[noreturn]] void Writer(int max_rounds) {
  TAVOUSER *keeper = nullptr;
  for (int done = 0; max_rounds < 0 || done < max_rounds; ++done) {
    tavo::testing::PasswdLock lock;
    if (!lock.held()) _exit(10);
    TAVOUSERDB *db = TAVOUserDBOpen();
    if (db == nullptr) _exit(11);
    // The round to do: the one after keeper's in the cache.
    if (TAVOUserDBGet(db, "KEEPER", &keeper) != 0 || std::string(keeper->szGecos).rfind("round ", 0) != 0)
      _exit(12);
    const int round = std::atoi(keeper->szGecos + 6) + 1;
    const std::string upper = tavo::testing::Upper(CrashName(round));
    const bool exists =
        TAVOUserDBCheckExists(db, upper.c_str(), static_cast<int>(upper.size()), nullptr, 0) == 1;
    if (!tavo::testing::SetUser(db, Crash(round), exists ? CrashName(round) : "").empty()) _exit(13);
    if (!tavo::testing::SetUser(db, Keeper(round), "keeper").empty()) _exit(14);
    if (TAVOUserDBDump(db) != 0) _exit(15);
    TAVOUserDBClose(db);
  }
  _exit(0);
}

pid_t StartWriter(int max_rounds) {
  pid_t pid = fork();
  if (pid == 0) Writer(max_rounds);
  return pid;
}

// What one text file shows: keeper's round and the crash users it lists,
// in file order.
struct FileView {
  int round = kStart - 1;
  std::vector<int> crash;
};

// What the four files show, and every way in which one of them is not a
// whole file of well-formed lines, each correct for its user.
struct Rounds {
  FileView smb, shadow, passwd, mail;
  std::string problems;
};

// The lines of path, checking that the file is complete (ends with a line
// feed).
std::vector<std::string> WholeLines(const std::string &path, std::string *problems) {
  std::string text;
  if (!tavo::testing::TryReadFile(path, &text)) {
    *problems += path + " missing\n";
    return {};
  }
  if (text.empty() || text.back() != '\n') *problems += path + " does not end with a line feed\n";
  return tavo::testing::SplitLines(text);
}

// The crash user's number in name, or -1.
int CrashIndex(const std::string &name) {
  if (name.rfind("crash", 0) != 0 || name.size() == 5 ||
      name.find_first_not_of("0123456789", 5) != std::string::npos)
    return -1;
  return std::atoi(name.c_str() + 5);
}

// A shadow line of a user whose password is plain (MD5-crypt checked with
// libcrypt), expiry expire (0: none).
bool ShadowLineOk(const std::vector<std::string> &f, const std::string &plain, int expire) {
  if (f.size() != 9 || f[1].rfind("$1$", 0) != 0) return false;
  const char *c = crypt(plain.c_str(), f[1].c_str());
  if (c == nullptr || f[1] != c) return false;
  if (f[2].empty() || f[2].find_first_not_of("0123456789") != std::string::npos) return false;
  return f[3] == "0" && f[4] == "99999" && f[5] == "7" && f[6].empty() &&
         f[7] == (expire > 0 ? std::to_string(expire) : "") && f[8].empty();
}

bool SmbLineOk(const std::vector<std::string> &f, int32_t uid, const std::string &plain) {
  return f.size() == 7 && f[1] == std::to_string(uid) && f[2] == tavo::testing::LmHex(plain) &&
         f[3] == tavo::testing::NtHex(plain) && f[4] == "[U          ]" && f[5].size() == 12 &&
         f[5].rfind("LCT-", 0) == 0 && f[5].find_first_not_of("0123456789ABCDEF", 4) == std::string::npos &&
         f[6].empty();
}

// Reads one file line by line: check(line, fields, view) says whether the
// line is a correct line of its user (and fills in the view); users must
// come in ascending uid order, keeper exactly once.
template <typename Check>
FileView ReadFileView(const std::string &path, const char *header, std::string *problems, Check check) {
  FileView view;
  std::vector<std::string> lines = WholeLines(path, problems);
  std::string bad;
  const std::size_t header_lines = header != nullptr ? 1 : 0;
  if (header != nullptr && (lines.empty() || lines[0] != header)) bad += "  (no header line)\n";
  int64_t last_uid = -1;
  int keepers = 0;
  for (std::size_t n = header_lines; n < lines.size(); ++n) {
    const std::string &line = lines[n];
    const std::vector<std::string> f = Fields(line, path == tavo::testing::kMailFile ? '=' : ':');
    const std::string &name = f[0];
    const int i = CrashIndex(name);
    const int64_t uid = name == "root"     ? 0
                        : name == "keeper" ? kKeeperUid
                        : name == "nobody" ? 65534
                        : i >= 0           ? kFirstCrashUid + i
                                           : -2;
    keepers += name == "keeper";
    if (uid <= last_uid || !check(line, f, i, &view)) bad += "  " + line + "\n";
    if (i >= 0) view.crash.push_back(i);
    last_uid = std::max(last_uid, uid);
  }
  if (keepers != 1) bad += "  (keeper listed " + std::to_string(keepers) + " times)\n";
  if (!bad.empty()) *problems += path + ", lines out of order or not right for their user:\n" + bad;
  return view;
}

Rounds ReadRounds() {
  Rounds r;
  r.passwd = ReadFileView(tavo::testing::kPasswdFile, nullptr, &r.problems,
                          [](const std::string &line, const std::vector<std::string> &f, int i, FileView *v) {
                            if (i >= 0)
                              return line == Crash(i).name + ":x:" + std::to_string(kFirstCrashUid + i) +
                                                 ":100:c" + std::to_string(i) + ":/nonexist:/bin/csh";
                            if (f[0] == "keeper" && f.size() == 7 && f[4].rfind("round ", 0) == 0) {
                              v->round = std::atoi(f[4].c_str() + 6);
                              return line == "keeper:x:1050:100:round " + std::to_string(v->round) +
                                                 ":/nonexist:/bin/csh";
                            }
                            return line == "root:x:0:0:root:/root:/bin/sh" ||
                                   line == "nobody:x:65534:65534:nobody:/nonexistent:/usr/sbin/nologin";
                          });
  r.shadow =
      ReadFileView(tavo::testing::kShadowFile, nullptr, &r.problems,
                   [](const std::string &line, const std::vector<std::string> &f, int i, FileView *v) {
                     if (i >= 0) return ShadowLineOk(f, CrashPassword(i), 0);
                     if (f[0] == "keeper" && f.size() == 9) {
                       v->round = std::atoi(f[7].c_str()) - 20000;
                       return ShadowLineOk(f, Password(v->round), 20000 + v->round);
                     }
                     return line == "root:*:19000:0:99999:7:::" || line == "nobody:*:19000:0:99999:7:::";
                   });
  // The round of keeper's smbpasswd line: the one whose password hashes to
  // its NT hash (searched a little past the other files' rounds).
  const int search_to = std::max(r.passwd.round, r.shadow.round) + 50;
  r.smb =
      ReadFileView(tavo::testing::kSmbPasswdFile, nullptr, &r.problems,
                   [search_to](const std::string &, const std::vector<std::string> &f, int i, FileView *v) {
                     if (i >= 0) return SmbLineOk(f, kFirstCrashUid + i, CrashPassword(i));
                     if (f[0] != "keeper" || f.size() != 7) return false;
                     for (int round = kStart; round <= search_to; ++round) {
                       if (f[3] == tavo::testing::NtHex(Password(round))) {
                         v->round = round;
                         return SmbLineOk(f, kKeeperUid, Password(round));
                       }
                     }
                     return false;
                   });
  r.mail = ReadFileView(tavo::testing::kMailFile, "# record user email", &r.problems,
                        [](const std::string &line, const std::vector<std::string> &f, int, FileView *v) {
                          if (f[0] != "keeper" || f.size() != 2 || f[1].rfind("\"round", 0) != 0)
                            return false;
                          v->round = std::atoi(f[1].c_str() + 6);
                          return line == "keeper=\"round" + std::to_string(v->round) + "@example.com\"";
                        });
  return r;
}

std::string Describe(const Rounds &r) {
  return "rounds: smbpasswd " + std::to_string(r.smb.round) + ", shadow " + std::to_string(r.shadow.round) +
         ", passwd " + std::to_string(r.passwd.round) + ", mail " + std::to_string(r.mail.round);
}

// Whether a file lists every crash user up to its round, none missing.
bool Complete(const FileView &v) {
  for (std::size_t i = 0; i < v.crash.size(); ++i)
    if (v.crash[i] != static_cast<int>(i)) return false;
  return static_cast<int>(v.crash.size()) == v.round + 1;
}

std::string Missing(const Rounds &r) {
  std::string out;
  const std::pair<const char *, const FileView *> files[] = {
      {"smbpasswd", &r.smb}, {"shadow", &r.shadow}, {"passwd", &r.passwd}};
  for (const auto &[name, view] : files)
    if (!Complete(*view))
      out += std::string(name) + " lacks crash users of its round " + std::to_string(view->round) + "\n";
  return out;
}

// Kills the writer at random moments; after each kill the files must be
// whole, their rounds in the order of the renames and none gone back. With
// no_losses, also no crash user may be missing from a file, and every third
// kill and at the end the cache must match the files.
void KillAtRandom(bool no_losses) {
  tavo::testing::WriteAccountFiles();
  ASSERT_EQ(tavo::testing::SetUsers({Keeper(kStart)}), "");
  ASSERT_EQ(ReadRounds().problems, "");

  const int kills = EnvInt("TAVO_USER_CRASH_KILLS", 30);
  const unsigned seed = static_cast<unsigned>(
      EnvInt("TAVO_USER_CRASH_SEED", static_cast<int>(std::random_device{}() & 0x7FFFFFFF)));
  std::printf("user crash test: %d kills, seed %u (TAVO_USER_CRASH_SEED=%u repeats it)\n", kills, seed, seed);
  ::testing::Test::RecordProperty("seed", static_cast<int>(seed));
  std::mt19937 random(seed);

  // One unkilled round first, timed (the writer's start included): the
  // kills then fall anywhere in a writer's first two rounds.
  const auto t0 = std::chrono::steady_clock::now();
  pid_t first = StartWriter(1);
  ASSERT_GT(first, 0);
  int first_status = 0;
  ASSERT_EQ(waitpid(first, &first_status, 0), first);
  ASSERT_TRUE(WIFEXITED(first_status) && WEXITSTATUS(first_status) == 0) << "status " << first_status;
  const long round_us = static_cast<long>(
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t0).count());
  std::printf("user crash test: one round takes %ld us\n", round_us);
  std::uniform_int_distribution<long> delay_us(0, 2 * round_us);

  Rounds last = ReadRounds();
  ASSERT_EQ(last.problems, "");
  ASSERT_EQ(last.passwd.round, kStart + 1);
  for (int kill_no = 1; kill_no <= kills; ++kill_no) {
    SCOPED_TRACE("kill " + std::to_string(kill_no) + ", seed " + std::to_string(seed));
    pid_t pid = StartWriter(-1);
    ASSERT_GT(pid, 0);
    std::this_thread::sleep_for(std::chrono::microseconds(delay_us(random)));
    ASSERT_EQ(kill(pid, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the writer stopped by itself with " << WEXITSTATUS(status);

    Rounds now = ReadRounds();
    ASSERT_EQ(now.problems, "") << Describe(now);
    EXPECT_TRUE(now.smb.round >= now.shadow.round && now.shadow.round >= now.passwd.round &&
                now.passwd.round >= now.mail.round && now.smb.round - now.mail.round <= 1)
        << "files out of the rename order: " << Describe(now);
    EXPECT_TRUE(now.smb.round >= last.smb.round && now.shadow.round >= last.shadow.round &&
                now.passwd.round >= last.passwd.round && now.mail.round >= last.mail.round)
        << "a file went back: before " << Describe(last) << ", now " << Describe(now);
    last = now;
    if (!no_losses) continue;
    ASSERT_EQ(Missing(now), "") << Describe(now);
    if (kill_no % 3 == 0) {
      tavo::testing::PasswdLock lock;
      ASSERT_TRUE(lock.held());
      ASSERT_EQ(tavo::testing::CacheMatchesFiles(), "") << Describe(now);
    }
  }

  // One round to the end: every file at that round.
  pid_t pid = StartWriter(1);
  ASSERT_GT(pid, 0);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  Rounds end = ReadRounds();
  ASSERT_EQ(end.problems, "");
  EXPECT_TRUE(end.smb.round == end.passwd.round && end.shadow.round == end.passwd.round &&
              end.mail.round == end.passwd.round)
      << Describe(end);
  EXPECT_TRUE(end.smb.round >= last.smb.round && end.passwd.round >= last.passwd.round)
      << "a file went back: before " << Describe(last) << ", now " << Describe(end);
  std::printf("user crash test: %d rounds done in all\n", end.passwd.round + 1);
  if (!no_losses) return;
  EXPECT_GT(end.passwd.round, last.mail.round) << "the unkilled round did not move keeper on";
  EXPECT_EQ(Missing(end), "");
  tavo::testing::PasswdLock lock;
  ASSERT_TRUE(lock.held());
  EXPECT_EQ(tavo::testing::CacheMatchesFiles(), "");
}

// The kill that lands after a dump has replaced the text files but before
// the writer closed its cache: the files already show the new user (readers
// saw it), so the next writer must keep it. Both dumps fall in the same
// second, so the files' modification times alone cannot tell the cache's
// stamps from the new files' times: the cache must reach its files, marked
// not current, before the text files are replaced.
TEST(UserCrash, AWriterKilledAfterItsDumpLosesNothing) {
  tavo::testing::WriteAccountFiles();
  // Start just after a second begins: both dumps then fall in that second.
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  std::this_thread::sleep_for(std::chrono::seconds(1) - (now % std::chrono::seconds(1)) +
                              std::chrono::milliseconds(20));
  ASSERT_EQ(tavo::testing::SetUsers({Keeper(kStart)}), "");
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    tavo::testing::PasswdLock lock;
    TAVOUSERDB *db = lock.held() ? TAVOUserDBOpen() : nullptr;
    if (db == nullptr || !tavo::testing::SetUser(db, Crash(0)).empty() || TAVOUserDBDump(db) != 0) _exit(1);
    raise(SIGKILL);  // before the close
    _exit(2);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFSIGNALED(status)) << "the writer failed before its kill: " << status;
  ASSERT_EQ(tavo::testing::LinesByName(tavo::testing::kPasswdFile).count(CrashName(0)), 1u);

  ASSERT_EQ(tavo::testing::SetUsers({Crash(1)}), "");
  std::map<std::string, std::string> passwd = tavo::testing::LinesByName(tavo::testing::kPasswdFile);
  EXPECT_EQ(passwd.count(CrashName(0)), 1u) << "the killed writer's user was dropped by the next dump";
  EXPECT_EQ(passwd.count(CrashName(1)), 1u);
  tavo::testing::PasswdLock lock;
  ASSERT_TRUE(lock.held());
  EXPECT_EQ(tavo::testing::CacheMatchesFiles(), "");
}

TEST(UserCrash, KilledWritersLeaveWholeFilesInRenameOrder) { KillAtRandom(false); }

// The same loss, at random moments.
TEST(UserCrash, KilledWritersLoseNoUserAndTheNextOpenMatchesTheFiles) { KillAtRandom(true); }

}  // namespace

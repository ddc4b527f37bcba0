// Named file locks under "/tmp/lock/": every case runs in a fresh unit, as
// root, with no lock directory yet.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "support/files.h"
#include "tavosdk/base.h"
#include "tavosdk/filelock.h"

namespace {

namespace fs = std::filesystem;
using tavo::testing::FileExists;
using tavo::testing::ReadFile;
using tavo::testing::WriteFile;

constexpr const char *kDir = "/tmp/lock";

struct Row {
  const char *name;
  int bit;
};

// The lock files in the order in which locks are taken.
constexpr std::array<Row, 18> kRows = {{
    {"lock_tavoinfo", 0x800},
    {"lock_pw", 0x10},
    {"lock_gr", 0x20},
    {"lock_rc", 0x80},
    {"lock_host", 0x100},
    {"lock_smb", 0x40},
    {"lock_exports", 0x200},
    {"lock_nw", 0x400},
    {"lock_apple", 0x1000},
    {"lock_snmp", 0x2000},
    {"lock_win", 0x4000},
    {"lock_tapebkp", 0x8000},
    {"lock_connect", 0x10000},
    {"lock_usbidmap", 0x20000},
    {"lock_duseruid", 0x40000},
    {"lock_dusergid", 0x80000},
    {"lock_fstab", 0x100000},
    {"lock_hotswap", 0x200000},
}};

constexpr int kAllBits = 0x3FFFF0;

std::string LockPath(const std::string &name) { return std::string(kDir) + "/" + name; }

// Whether another open of the lock file cannot get the lock with op right
// now. flock locks belong to the open file, so this sees our own locks too.
bool Busy(const std::string &name, int op = LOCK_EX) {
  int fd = open(LockPath(name).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    ADD_FAILURE() << "cannot open " << name;
    return false;
  }
  bool busy = flock(fd, op | LOCK_NB) != 0;
  close(fd);
  return busy;
}

// Names of the lock files that an exclusive request would find taken.
std::vector<std::string> BusyFiles() {
  std::vector<std::string> busy;
  for (const Row &r : kRows)
    if (Busy(r.name)) busy.push_back(r.name);
  return busy;
}

// Result of a library call made in a forked child.
struct Outcome {
  int rc = -2;
  int err = -2;
};

// Runs fn in a forked child, as uid (and gid) when uid is not 0, and returns
// its outcome.
Outcome InChild(uid_t uid, const std::function<Outcome()> &fn) {
  int p[2];
  if (pipe(p) != 0) return {};
  pid_t pid = fork();
  if (pid == 0) {
    close(p[0]);
    if (uid != 0 && (setgroups(0, nullptr) != 0 || setgid(uid) != 0 || setuid(uid) != 0)) _exit(1);
    Outcome o = fn();
    _exit(write(p[1], &o, sizeof o) == sizeof o ? 0 : 1);
  }
  close(p[1]);
  Outcome o;
  if (read(p[0], &o, sizeof o) != sizeof o) o = {};
  close(p[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
  return o;
}

// Another process that holds one lock file with a plain flock until the
// object goes away.
class HeldElsewhere {
 public:
  HeldElsewhere(const std::string &name, int op) {
    int p[2];
    if (pipe(p) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(p[0]);
      int fd = open(LockPath(name).c_str(), O_RDONLY);
      if (fd < 0 || flock(fd, op) != 0) _exit(1);
      if (write(p[1], "x", 1) != 1) _exit(1);
      for (;;) pause();
    }
    close(p[1]);
    char c;
    ready_ = read(p[0], &c, 1) == 1;
    close(p[0]);
  }
  ~HeldElsewhere() { Release(); }
  HeldElsewhere(const HeldElsewhere &) = delete;
  HeldElsewhere &operator=(const HeldElsewhere &) = delete;

  bool ready() const { return ready_; }
  void Release() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  bool ready_ = false;
};

// Watches the lock directory for opens and closes of its files.
class OpenWatch {
 public:
  OpenWatch() {
    fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    // Closes are watched as well so that consecutive opens of one file are
    // never merged into one event.
    if (fd_ < 0 || inotify_add_watch(fd_, kDir, IN_OPEN | IN_CLOSE_NOWRITE) < 0) ADD_FAILURE() << "inotify";
  }
  ~OpenWatch() { close(fd_); }
  OpenWatch(const OpenWatch &) = delete;
  OpenWatch &operator=(const OpenWatch &) = delete;

  // Names of the files opened since the last call, in order.
  std::vector<std::string> Opened() {
    std::vector<std::string> names;
    alignas(inotify_event) char buf[65536];
    for (;;) {
      ssize_t n = read(fd_, buf, sizeof buf);
      if (n <= 0) break;
      for (char *p = buf; p < buf + n;) {
        auto *ev = reinterpret_cast<inotify_event *>(p);
        if ((ev->mask & IN_OPEN) != 0 && ev->len > 0) names.emplace_back(ev->name);
        p += sizeof(inotify_event) + ev->len;
      }
    }
    return names;
  }

 private:
  int fd_ = -1;
};

double SecondsSince(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// --- The lock directory --------------------------------------------------

TEST(FileLockCheckDir, MakesTheDirectoryAndEveryLockFile) {
  umask(077);  // the directory must still come out 0755
  ASSERT_EQ(TLIBFileLockCheckDir(), 0);
  struct stat st;
  ASSERT_EQ(lstat(kDir, &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 07777, 0755u);
  EXPECT_EQ(st.st_uid, 0u);
  for (const Row &r : kRows) {
    ASSERT_EQ(lstat(LockPath(r.name).c_str(), &st), 0) << r.name;
    EXPECT_TRUE(S_ISREG(st.st_mode)) << r.name;
    EXPECT_EQ(st.st_size, 0) << r.name;
  }
  EXPECT_EQ(std::distance(fs::directory_iterator(kDir), fs::directory_iterator()), 18);

  // Existing files are kept as they are.
  WriteFile(LockPath("lock_pw"), "left alone");
  ASSERT_EQ(TLIBFileLockCheckDir(), 0);
  EXPECT_EQ(ReadFile(LockPath("lock_pw")), "left alone");
}

TEST(FileLockCheckDir, RefusesWhatCouldRedirectTheLocks) {
  // Each case prepares /tmp in a fresh state; after the refusal "victim" must
  // be as it was.
  struct Case {
    const char *what;
    std::function<void()> prepare;
    int code;
    const char *victim_after;  // null: must not exist
  } cases[] = {
      {"lock directory is a symbolic link",
       [] {
         fs::create_directory("/tmp/victim");
         fs::create_directory_symlink("/tmp/victim", kDir);
       },
       ERR_MKDIR_FAILED, ""},
      {"lock directory is a dangling symbolic link",
       [] { fs::create_directory_symlink("/tmp/victim", kDir); }, ERR_MKDIR_FAILED, nullptr},
      {"lock directory is a file", [] { WriteFile(kDir, "x"); }, ERR_MKDIR_FAILED, nullptr},
      {"lock directory is a symbolic link another user made",
       [] {
         fs::create_directory("/tmp/victim");
         fs::create_directory_symlink("/tmp/victim", kDir);
         ASSERT_EQ(lchown(kDir, 1234, 1234), 0);
       },
       ERR_MKDIR_FAILED, ""},
      {"lock file is a symbolic link to a file",
       [] {
         WriteFile("/tmp/victim", "precious");
         fs::create_directory(kDir);
         fs::create_symlink("/tmp/victim", LockPath("lock_gr"));
       },
       ERR_OPEN_FAILED, "precious"},
      {"lock file is a dangling symbolic link",
       [] {
         fs::create_directory(kDir);
         fs::create_symlink("/tmp/victim", LockPath("lock_gr"));
       },
       ERR_OPEN_FAILED, nullptr},
      {"lock file is a directory", [] { fs::create_directories(LockPath("lock_gr")); }, ERR_OPEN_FAILED,
       nullptr},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(kDir);
    fs::remove_all("/tmp/victim");
    c.prepare();
    TLIBErrSetCode(0);
    EXPECT_EQ(TLIBFileLockCheckDir(), -1);
    EXPECT_EQ(TLIBErrGet(), c.code);
    EXPECT_STREQ(TLIBErrGetFile(), "file_lock_check_dir");
    // Locking goes through the same check and holds nothing.
    TLIBErrSetCode(0);
    EXPECT_EQ(TLIBFileLock(0x036, 0), -1);
    EXPECT_EQ(TLIBErrGet(), c.code);

    std::string content;
    if (c.victim_after == nullptr) {
      EXPECT_FALSE(fs::exists("/tmp/victim"));
    } else if (fs::is_directory("/tmp/victim")) {
      EXPECT_TRUE(fs::is_empty("/tmp/victim")) << "files made through the link";
    } else {
      ASSERT_TRUE(tavo::testing::TryReadFile("/tmp/victim", &content));
      EXPECT_EQ(content, c.victim_after);
    }
  }
}

// Entries of /tmp.
std::set<std::string> TmpEntries() {
  std::set<std::string> names;
  for (const fs::directory_entry &e : fs::directory_iterator("/tmp")) names.insert(e.path().string());
  return names;
}

// An unprivileged caller uses root's lock files or its own, and leaves a
// directory of another account where it is.
TEST(FileLockCheckDir, UnprivilegedCallersUseRootsFilesOrTheirOwn) {
  constexpr uid_t kUser = 1234;
  struct Case {
    const char *what;
    std::function<void()> prepare;
    int rc;
    int code;
    uid_t owner_after;  // of the lock directory
  } cases[] = {
      {"root made everything", [] { ASSERT_EQ(TLIBFileLockCheckDir(), 0); }, 0, 0, 0},
      {"nothing there yet", [] {}, 0, 0, kUser},
      {"the caller's own directory",
       [] {
         fs::create_directory(kDir);
         ASSERT_EQ(chown(kDir, kUser, kUser), 0);
       },
       0, 0, kUser},
      {"another user's directory",
       [] {
         fs::create_directory(kDir);
         ASSERT_EQ(chown(kDir, 5678, 5678), 0);
       },
       -1, ERR_MKDIR_FAILED, 5678},
      {"root's directory with a lock file missing",
       [] {
         ASSERT_EQ(TLIBFileLockCheckDir(), 0);
         fs::remove(LockPath("lock_pw"));
       },
       -1, ERR_OPEN_FAILED, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(kDir);
    c.prepare();
    const std::set<std::string> before = TmpEntries();
    Outcome o = InChild(kUser, [] {
      Outcome r;
      r.rc = TLIBFileLock(0x016, 0);
      r.err = r.rc == 0 ? 0 : TLIBErrGet();
      return r;
    });
    EXPECT_EQ(o.rc, c.rc);
    EXPECT_EQ(o.err, c.code);
    struct stat st;
    ASSERT_EQ(lstat(kDir, &st), 0);
    EXPECT_EQ(st.st_uid, c.owner_after);
    // Nothing was moved aside.
    std::set<std::string> expected = before;
    expected.insert(kDir);
    EXPECT_EQ(TmpEntries(), expected);
  }
  // A directory the user made is the user's and still 0755.
  fs::remove_all(kDir);
  ASSERT_EQ(InChild(kUser, [] { return Outcome{TLIBFileLockCheckDir(), 0}; }).rc, 0);
  struct stat st;
  ASSERT_EQ(stat(kDir, &st), 0);
  EXPECT_EQ(st.st_uid, kUser);
  EXPECT_EQ(st.st_mode & 07777, 0755u);
}

// A lock directory that another account made first would hold up every
// writer that takes a lock: root moves it aside, out of the way but kept,
// and makes its own. Nothing in it is used.
TEST(FileLockCheckDir, RootTakesBackADirectoryAnotherAccountMade) {
  constexpr uid_t kOther = 65534;
  fs::create_directory(kDir);
  WriteFile(LockPath("lock_pw"), "theirs");
  WriteFile("/tmp/victim", "precious");
  fs::create_symlink("/tmp/victim", LockPath("lock_gr"));
  for (const char *p : {kDir, "/tmp/lock/lock_pw"}) ASSERT_EQ(chown(p, kOther, kOther), 0);
  ASSERT_EQ(lchown(LockPath("lock_gr").c_str(), kOther, kOther), 0);
  ASSERT_EQ(chmod(kDir, 0777), 0);
  const std::set<std::string> before = TmpEntries();

  ASSERT_EQ(TLIBFileLock(0x036, 0), 0);
  struct stat st;
  ASSERT_EQ(lstat(kDir, &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_uid, 0u);
  EXPECT_EQ(st.st_mode & 07777, 0755u);
  for (const Row &r : kRows) {
    ASSERT_EQ(lstat(LockPath(r.name).c_str(), &st), 0) << r.name;
    EXPECT_TRUE(S_ISREG(st.st_mode)) << r.name;
    EXPECT_EQ(st.st_uid, 0u) << r.name;
  }
  EXPECT_EQ(ReadFile(LockPath("lock_pw")), "");
  EXPECT_THAT(BusyFiles(), ::testing::ElementsAre("lock_pw", "lock_gr"));
  EXPECT_EQ(ReadFile("/tmp/victim"), "precious");

  // The other account's directory is kept, whole, under a new name.
  std::vector<std::string> added;
  for (const std::string &name : TmpEntries())
    if (before.count(name) == 0) added.push_back(name);
  ASSERT_EQ(added.size(), 1u);
  ASSERT_EQ(lstat(added[0].c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_uid, kOther);
  EXPECT_EQ(ReadFile(added[0] + "/lock_pw"), "theirs");
  EXPECT_TRUE(fs::is_symlink(added[0] + "/lock_gr"));
  EXPECT_EQ(TLIBFileUnlock(0x30), 0);
}

// Lock files are readable by every account whatever the creator's umask,
// so that unprivileged processes can take their locks too.
TEST(FileLockCheckDir, LockFilesAreOpenToEveryAccountWhateverTheUmask) {
  umask(077);
  ASSERT_EQ(TLIBFileLock(0x806, 0), 0);
  ASSERT_EQ(TLIBFileUnlock(0x800), 0);
  for (const Row &r : kRows) {
    struct stat st;
    ASSERT_EQ(lstat(LockPath(r.name).c_str(), &st), 0) << r.name;
    EXPECT_EQ(st.st_mode & 07777, 0644u) << r.name;
  }
  for (int mask : {0x015, 0x016, 0x076}) {
    SCOPED_TRACE(mask);
    Outcome o = InChild(65534, [mask] {
      Outcome r;
      r.rc = TLIBFileLock(mask, 0);
      r.err = r.rc == 0 ? 0 : TLIBErrGet();
      return r;
    });
    EXPECT_EQ(o.rc, 0);
    EXPECT_EQ(o.err, 0);
  }
}

TEST(FileLockCheckDir, DeletedDirectoryIsMadeAgainByTheNextLock) {
  ASSERT_EQ(TLIBFileLock(0x806, 5), 0);
  ASSERT_EQ(TLIBFileUnlock(0x800), 0);
  fs::remove_all(kDir);
  ASSERT_EQ(TLIBFileLock(0x806, 5), 0);
  EXPECT_THAT(BusyFiles(), ::testing::ElementsAre("lock_tavoinfo"));
  for (const Row &r : kRows) EXPECT_TRUE(FileExists(LockPath(r.name))) << r.name;
  EXPECT_EQ(TLIBFileUnlock(0x800), 0);
}

// The lock directory is kept open between calls; whatever happens to the
// entry at /tmp/lock in between, the next lock takes the file that is there
// now, never one in a directory that has been moved away.
TEST(FileLockCheckDir, ChangesBetweenCallsAreSeenByTheNextLock) {
  const struct {
    const char *what;
    std::function<void()> change;
  } cases[] = {
      {"moved aside, an empty one made",
       [] {
         fs::rename(kDir, "/tmp/lock.old");
         fs::create_directory(kDir);
       }},
      {"moved aside, a full one made",
       [] {
         fs::rename(kDir, "/tmp/lock.old");
         ASSERT_EQ(TLIBFileLockCheckDir(), 0);
       }},
      {"one lock file removed", [] { fs::remove(LockPath("lock_tavoinfo")); }},
      {"one lock file replaced",
       [] {
         fs::remove(LockPath("lock_tavoinfo"));
         std::ofstream(LockPath("lock_tavoinfo")).put('\n');
       }},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(kDir);
    fs::remove_all("/tmp/lock.old");
    ASSERT_EQ(TLIBFileLock(0x806, 5), 0);
    ASSERT_EQ(TLIBFileUnlock(0x800), 0);
    c.change();
    ASSERT_EQ(TLIBFileLock(0x806, 5), 0);
    EXPECT_THAT(BusyFiles(), ::testing::ElementsAre("lock_tavoinfo"));
    for (const Row &r : kRows) EXPECT_TRUE(FileExists(LockPath(r.name))) << r.name;
    EXPECT_EQ(TLIBFileUnlock(0x800), 0);
    EXPECT_THAT(BusyFiles(), ::testing::IsEmpty());
  }
}

// --- Taking and releasing within one process -------------------------------

TEST(FileLock, EachBitLocksItsOwnFile) {
  for (const Row &r : kRows) {
    SCOPED_TRACE(r.name);
    ASSERT_EQ(TLIBFileLock(r.bit | LOCK_EX | LOCK_NB, 0), 0);
    EXPECT_THAT(BusyFiles(), ::testing::ElementsAre(r.name));
    EXPECT_EQ(TLIBFileUnlock(r.bit), 0);
    EXPECT_THAT(BusyFiles(), ::testing::IsEmpty());
  }
  // The masks the system uses.
  ASSERT_EQ(TLIBFileLock(0x076, 5), 0);
  EXPECT_THAT(BusyFiles(), ::testing::ElementsAre("lock_pw", "lock_gr", "lock_smb"));
  EXPECT_EQ(TLIBFileUnlock(0x076), 0);
  ASSERT_EQ(TLIBFileLock(0x035, 5), 0);
  EXPECT_TRUE(Busy("lock_pw") && Busy("lock_gr"));
  EXPECT_FALSE(Busy("lock_pw", LOCK_SH) || Busy("lock_gr", LOCK_SH)) << "taken shared";
  EXPECT_EQ(TLIBFileUnlock(0x035), 0);  // low bits ignored
  EXPECT_THAT(BusyFiles(), ::testing::IsEmpty());
}

TEST(FileLock, TakesLocksInTableOrder) {
  ASSERT_EQ(TLIBFileLockCheckDir(), 0);
  OpenWatch watch;
  ASSERT_EQ(TLIBFileLock(kAllBits | LOCK_EX | LOCK_NB, 0), 0);
  std::vector<std::string> expected;
  for (const Row &r : kRows) expected.emplace_back(r.name);
  EXPECT_EQ(watch.Opened(), expected);
  EXPECT_EQ(BusyFiles(), expected);
  EXPECT_EQ(TLIBFileUnlock(kAllBits), 0);
  EXPECT_THAT(BusyFiles(), ::testing::IsEmpty());
}

TEST(FileLock, CountsNestedLocks) {
  ASSERT_EQ(TLIBFileLock(0x806, 5), 0);
  ASSERT_EQ(TLIBFileLock(0x806, 5), 0);
  EXPECT_EQ(TLIBFileUnlock(0x800), 0);
  EXPECT_TRUE(Busy("lock_tavoinfo")) << "freed while still counted once";
  EXPECT_EQ(TLIBFileUnlock(0x800), 0);
  EXPECT_FALSE(Busy("lock_tavoinfo"));
  // Unlocking what is not held is harmless.
  EXPECT_EQ(TLIBFileUnlock(0x800), 0);
  EXPECT_EQ(TLIBFileUnlock(kAllBits), 0);

  // An exclusive lock may be taken again shared: it stays exclusive.
  ASSERT_EQ(TLIBFileLock(0x016, 5), 0);
  ASSERT_EQ(TLIBFileLock(0x015, 5), 0);
  EXPECT_EQ(TLIBFileUnlock(0x10), 0);
  EXPECT_TRUE(Busy("lock_pw", LOCK_SH));
  EXPECT_EQ(TLIBFileUnlock(0x10), 0);
  EXPECT_FALSE(Busy("lock_pw"));
}

TEST(FileLock, ExclusiveOverOwnSharedFailsAtOnceAndKeepsTheSharedLock) {
  // pw held shared twice; gr held shared once.
  ASSERT_EQ(TLIBFileLock(0x015, 5), 0);
  ASSERT_EQ(TLIBFileLock(0x015, 5), 0);
  ASSERT_EQ(TLIBFileLock(0x025, 5), 0);
  struct Case {
    int mask;
  } cases[] = {{0x016}, {0x036}, {0x026}, {0x836}, {0x012}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.mask);
    TLIBErrSetCode(0);
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(TLIBFileLock(c.mask, 5), -1);
    EXPECT_LT(SecondsSince(t0), 2.5) << "retried instead of failing at once";
    EXPECT_EQ(TLIBErrGet(), ERR_LOCK_FAILED);
    EXPECT_STREQ(TLIBErrGetFile(), "file_lock");
    // Still shared, and nothing taken before the refusal is left behind.
    EXPECT_THAT(BusyFiles(), ::testing::ElementsAre("lock_pw", "lock_gr"));
    EXPECT_FALSE(Busy("lock_pw", LOCK_SH) || Busy("lock_gr", LOCK_SH));
  }
  // The former counts: two for pw, one for gr.
  EXPECT_EQ(TLIBFileUnlock(0x30), 0);
  EXPECT_THAT(BusyFiles(), ::testing::ElementsAre("lock_pw"));
  EXPECT_EQ(TLIBFileUnlock(0x10), 0);
  EXPECT_THAT(BusyFiles(), ::testing::IsEmpty());
}

TEST(FileLock, RefusesAMaskThatAsksForNeitherSharedNorExclusive) {
  // 8 is flock's unlock: it would "succeed" without locking anything.
  for (int op : {0, LOCK_NB, LOCK_UN, LOCK_UN | LOCK_NB}) {
    SCOPED_TRACE(op);
    TLIBErrSetCode(0);
    EXPECT_EQ(TLIBFileLock(0x010 | op, 0), -1);
    EXPECT_EQ(TLIBErrGet(), ERR_BAD_PARAMETER);
    EXPECT_EQ(TLIBFileUnlock(0x10), 0);
  }
  ASSERT_EQ(TLIBFileLockCheckDir(), 0);
  EXPECT_THAT(BusyFiles(), ::testing::IsEmpty());
}

TEST(FileLock, LockFilesAreNotPassedToPrograms) {
  ASSERT_EQ(TLIBFileLock(0x876, 5), 0);
  // The shell lists the files it inherited.
  FILE *ls = popen("for f in /proc/self/fd/*; do readlink \"$f\"; done", "r");
  ASSERT_NE(ls, nullptr);
  std::string seen;
  char line[512];
  while (fgets(line, sizeof line, ls) != nullptr) seen += line;
  pclose(ls);
  EXPECT_THAT(seen, ::testing::HasSubstr("pipe:"));  // the listing did run
  EXPECT_THAT(seen, ::testing::Not(::testing::HasSubstr("/tmp/lock")));
  EXPECT_EQ(TLIBFileUnlock(0x870), 0);
}

// --- Other processes -------------------------------------------------------

TEST(FileLock, GivesUpAfterTheTimeoutHavingTriedEvery50ms) {
  ASSERT_EQ(TLIBFileLockCheckDir(), 0);
  HeldElsewhere holder("lock_pw", LOCK_EX);
  ASSERT_TRUE(holder.ready());
  struct Case {
    int mask;
    int timeout;
    size_t attempts;
    double min_seconds;
  } cases[] = {
      {0x016, 0, 1, 0.0},
      {0x016, -1, 1, 0.0},
      {0x015, 1, 21, 0.9},  // shared is refused by an exclusive holder too
      {0x016, 5, 101, 4.5},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.timeout);
    OpenWatch watch;
    TLIBErrSetCode(0);
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(TLIBFileLock(c.mask, c.timeout), -1);
    EXPECT_GE(SecondsSince(t0), c.min_seconds);
    EXPECT_EQ(TLIBErrGet(), ERR_LOCK_FAILED);
    std::vector<std::string> opened = watch.Opened();
    EXPECT_EQ(opened.size(), c.attempts);
    EXPECT_THAT(opened, ::testing::Each("lock_pw"));
  }
  // Once the holder is gone the same call succeeds.
  holder.Release();
  EXPECT_EQ(TLIBFileLock(0x016, 5), 0);
  EXPECT_EQ(TLIBFileUnlock(0x10), 0);
}

TEST(FileLock, AFailedCallHoldsNoneOfItsLocksAndKeepsFormerCounts) {
  ASSERT_EQ(TLIBFileLock(0x026, 0), 0);  // gr, held before: count 1
  HeldElsewhere holder("lock_smb", LOCK_SH);
  ASSERT_TRUE(holder.ready());
  // tavoinfo and pw come before smb in the table, gr is counted up on the
  // way, exports comes after.
  TLIBErrSetCode(0);
  EXPECT_EQ(TLIBFileLock(0x800 | 0x10 | 0x20 | 0x40 | 0x200 | 6, 1), -1);
  EXPECT_EQ(TLIBErrGet(), ERR_LOCK_FAILED);
  holder.Release();
  EXPECT_THAT(BusyFiles(), ::testing::ElementsAre("lock_gr"));
  EXPECT_EQ(TLIBFileUnlock(0x20), 0);  // one unlock frees it: count back to 1
  EXPECT_THAT(BusyFiles(), ::testing::IsEmpty());
}

TEST(FileLock, AMaskWithABitNoLockHasNeverSucceeds) {
  for (int mask : {0x400006, 0x400016}) {
    SCOPED_TRACE(mask);
    TLIBErrSetCode(0);
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(TLIBFileLock(mask, 1), -1);
    EXPECT_GE(SecondsSince(t0), 0.9);
    EXPECT_EQ(TLIBErrGet(), ERR_LOCK_FAILED);
    EXPECT_THAT(BusyFiles(), ::testing::IsEmpty());
  }
}

TEST(FileUnlockAll, ChildForgetsTheParentsLocksWithoutFreeingThem) {
  ASSERT_EQ(TLIBFileLock(0x806, 5), 0);
  ASSERT_EQ(TLIBFileLock(0x806, 5), 0);
  ASSERT_EQ(TLIBFileLock(0x015, 5), 0);
  // Each child step's result goes into one bit of rc when it is wrong.
  Outcome o = InChild(0, [] {
    int wrong = 0;
    if (TLIBFileUnlockAll() != 0) wrong |= 1;
    if (TLIBFileUnlockAll() != 0) wrong |= 2;  // nothing left: still fine
    // Nothing counted any more: these must not touch the parent's locks.
    if (TLIBFileUnlock(0x810) != 0 || TLIBFileUnlock(0x810) != 0) wrong |= 4;
    if (!Busy("lock_tavoinfo") || !Busy("lock_pw")) wrong |= 8;
    // The child takes locks of its own, against the parent's.
    if (TLIBFileLock(0x806, 0) != -1 || TLIBErrGet() != ERR_LOCK_FAILED) wrong |= 16;
    if (TLIBFileLock(0x015, 0) != 0) wrong |= 32;
    if (TLIBFileUnlock(0x10) != 0) wrong |= 64;
    return Outcome{wrong, 0};
  });
  EXPECT_EQ(o.rc, 0);
  EXPECT_TRUE(Busy("lock_tavoinfo"));
  EXPECT_TRUE(Busy("lock_pw"));
  EXPECT_FALSE(Busy("lock_pw", LOCK_SH));
  // The parent's counts are untouched: two for tavoinfo, one for pw.
  EXPECT_EQ(TLIBFileUnlock(0x810), 0);
  EXPECT_THAT(BusyFiles(), ::testing::ElementsAre("lock_tavoinfo"));
  EXPECT_EQ(TLIBFileUnlock(0x800), 0);
  EXPECT_THAT(BusyFiles(), ::testing::IsEmpty());
}

// Many processes take overlapping sets of locks (the same locks named in
// masks of different bit order than table order) and increment a counter
// file per lock held, with a pause between reading and writing it. A lost
// increment means two processes held one lock; a hang means a deadlock.
TEST(FileLock, ContendingProcessesNeverDeadlockNorLoseAnIncrement) {
  constexpr int kWorkers = 6;
  constexpr int kRounds = 40;
  constexpr std::array<int, 5> kMasks = {0x816, 0x036, 0x0C6, 0x866, 0x076};
  ASSERT_EQ(TLIBFileLockCheckDir(), 0);
  for (const Row &r : kRows) WriteFile(std::string("/tmp/count_") + r.name, "0");

  auto bump = [](const char *name) {
    std::string path = std::string("/tmp/count_") + name;
    FILE *f = fopen(path.c_str(), "r+");
    if (f == nullptr) return false;
    long v = -1;
    bool ok = fscanf(f, "%ld", &v) == 1;
    usleep(300);
    rewind(f);
    ok = ok && fprintf(f, "%ld", v + 1) > 0;
    return fclose(f) == 0 && ok;
  };

  std::vector<pid_t> pids;
  for (int w = 0; w < kWorkers; ++w) {
    pid_t pid = fork();
    if (pid == 0) {
      alarm(120);  // a deadlock ends here, as a failed worker
      for (int round = 0; round < kRounds; ++round) {
        int mask = kMasks[(w + round) % kMasks.size()];
        while (TLIBFileLock(mask, 5) != 0) {
          if (TLIBErrGet() != ERR_LOCK_FAILED) _exit(2);
        }
        // Nested code taking part of the set again.
        if (TLIBFileLock((mask & 0x30) | 5, 0) != 0) _exit(3);
        for (const Row &r : kRows)
          if ((mask & r.bit) != 0 && !bump(r.name)) _exit(4);
        if (TLIBFileUnlock(mask & 0x30) != 0 || TLIBFileUnlock(mask) != 0) _exit(5);
        usleep(1000 + 500 * w);
      }
      _exit(0);
    }
    ASSERT_GT(pid, 0);
    pids.push_back(pid);
  }
  for (pid_t pid : pids) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "worker status " << status;
  }
  for (const Row &r : kRows) {
    long expected = 0;
    for (int w = 0; w < kWorkers; ++w)
      for (int round = 0; round < kRounds; ++round)
        if ((kMasks[(w + round) % kMasks.size()] & r.bit) != 0) ++expected;
    EXPECT_EQ(ReadFile(std::string("/tmp/count_") + r.name), std::to_string(expected)) << r.name;
  }
  EXPECT_THAT(BusyFiles(), ::testing::IsEmpty());
}

}  // namespace

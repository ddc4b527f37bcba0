// The record store at the caches' own place under /tmp, each case in a
// fresh unit as root: the files' modes whatever the umask, refused paths
// (planted links, other owners), unprivileged readers, the error codes of
// full, read-only, forbidden and foreign files, and the deprecation of a
// cache replaced while another process holds it open.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <functional>
#include <string>

#include "bdb/bdb_support.h"
#include "sdk_test_support.h"
#include "support/case_name.h"
#include "support/files.h"
#include "tavosdk/base.h"
#include "tavosdk/bdb.h"

namespace {

using tavo::testing::Buffer;
using tavo::testing::Fetch;
using tavo::testing::FileExists;
using tavo::testing::Handle;
using tavo::testing::InChild;
using tavo::testing::NameKey;
using tavo::testing::OpenStore;
using tavo::testing::Put;
using tavo::testing::ReadFile;
using tavo::testing::StderrOf;
using tavo::testing::WriteFile;

constexpr const char *kCache = "/tmp/.db.user.name";
constexpr uid_t kNobody = 65534;

// Becomes the unprivileged user (in a child process).
void BecomeNobody() {
  ASSERT_EQ(setgroups(0, nullptr), 0);
  ASSERT_EQ(setgid(kNobody), 0);
  ASSERT_EQ(setuid(kNobody), 0);
}

// A cache holding one user, made by root.
void MakeCache(const std::string &path, int flags = 0) {
  Handle db = OpenStore(path, O_RDWR | O_CREAT | flags);
  ASSERT_NE(db, nullptr) << path << " tavoerr=" << std::hex << TLIBErrGet();
  ASSERT_EQ(TAVOBDbDeprecatedSet(db.get(), 0), 0);
  ASSERT_EQ(Put(db.get(), NameKey("ALICE"), "alice:1025"), 0);
}

mode_t ModeOf(const std::string &path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// ---- Modes -----------------------------------------------------------------

struct ModeCase {
  mode_t umask;
  int flags;
  mode_t existing;  // mode of a cache there before (0: none)
  mode_t expect;
};

class BdbModeTest : public ::testing::TestWithParam<ModeCase> {};

// Caches and rebuild temporaries (opened the same way) are writable by root
// only, and the password-hash caches readable by root only, whatever the
// umask; an existing cache gets its mode back.
TEST_P(BdbModeTest, CacheModeIsSetWhateverTheUmask) {
  const ModeCase &c = GetParam();
  const std::string tmp = std::string(kCache) + ".tmp";
  if (c.existing != 0) {
    MakeCache(tmp);
    ASSERT_EQ(chmod(tmp.c_str(), c.existing), 0);
  }
  umask(c.umask);
  Handle db = OpenStore(tmp, O_RDWR | O_CREAT | c.flags);
  ASSERT_NE(db, nullptr) << std::hex << TLIBErrGet();
  EXPECT_EQ(ModeOf(tmp), c.expect);
  struct stat st;
  ASSERT_EQ(stat(tmp.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Umasks, BdbModeTest,
    ::testing::Values(ModeCase{0, 0, 0, 0644}, ModeCase{022, 0, 0, 0644}, ModeCase{077, 0, 0, 0644},
                      ModeCase{0, TAVO_BDB_ROOT_ONLY, 0, 0600}, ModeCase{022, TAVO_BDB_ROOT_ONLY, 0, 0600},
                      ModeCase{0, 0, 0666, 0644}, ModeCase{0, TAVO_BDB_ROOT_ONLY, 0644, 0600},
                      ModeCase{077, 0, 0600, 0644}));

// ---- Refused paths ---------------------------------------------------------

struct RefusalCase {
  const char *name;
  std::function<void()> plant;  // makes kCache what the case is about
  std::function<void()> check;  // what must be as it was
};

class BdbRefusalTest : public ::testing::TestWithParam<RefusalCase> {};

// Nothing is written through a link or into a file another account owns.
TEST_P(BdbRefusalTest, PathIsRefused) {
  const RefusalCase &c = GetParam();
  c.plant();
  if (HasFatalFailure()) return;
  for (int flags : {O_RDWR | O_CREAT | O_TRUNC, O_RDWR | O_CREAT, O_RDONLY}) {
    SCOPED_TRACE(flags);
    TLIBErrSetCode(0);
    EXPECT_EQ(TAVOBDbOpen(kCache, flags, 0), nullptr);
    EXPECT_EQ(TLIBErrGet(), ERR_ACCESS_DENIED);
  }
  c.check();
}

INSTANTIATE_TEST_SUITE_P(
    Planted, BdbRefusalTest,
    ::testing::Values(RefusalCase{"LinkToAFile",
                                  [] {
                                    WriteFile("/etc/victim", "root:secret\n", 0600);
                                    ASSERT_EQ(symlink("/etc/victim", kCache), 0);
                                  },
                                  [] {
                                    EXPECT_EQ(ReadFile("/etc/victim"), "root:secret\n");
                                    EXPECT_EQ(ModeOf("/etc/victim"), 0600u);
                                  }},
                      RefusalCase{"LinkToNothing", [] { ASSERT_EQ(symlink("/etc/planted", kCache), 0); },
                                  [] { EXPECT_FALSE(FileExists("/etc/planted")); }},
                      RefusalCase{"OwnedByAnotherUser",
                                  [] {
                                    MakeCache(kCache);
                                    ASSERT_EQ(chown(kCache, 1000, 1000), 0);
                                    ASSERT_EQ(chmod(kCache, 0666), 0);
                                    WriteFile("/etc/before", ReadFile(kCache));
                                  },
                                  [] {
                                    EXPECT_TRUE(ReadFile(kCache) == ReadFile("/etc/before"))
                                        << "the cache changed";
                                    EXPECT_EQ(ModeOf(kCache), 0666u);
                                  }},
                      RefusalCase{"NotARegularFile", [] { ASSERT_EQ(mkfifo(kCache, 0600), 0); },
                                  [] { EXPECT_EQ(ModeOf(kCache), 0600u); }}),
    tavo::testing::CaseName<RefusalCase>);

// ---- Unprivileged callers --------------------------------------------------

TEST(BdbUnprivilegedCaller, ReadsButNeverWritesOrCreates) {
  MakeCache(kCache);
  const std::string before = ReadFile(kCache);
  InChild([] {
    BecomeNobody();
    if (::testing::Test::HasFatalFailure()) return;
    Handle db = OpenStore(kCache, O_RDWR | O_CREAT);
    ASSERT_NE(db, nullptr) << std::hex << TLIBErrGet();
    Buffer value;
    ASSERT_EQ(Fetch(db.get(), NameKey("ALICE"), &value), 0);
    EXPECT_EQ(value.str(), "alice:1025");
    TLIBErrSetCode(0);
    EXPECT_EQ(Put(db.get(), NameKey("MALLORY"), "mallory:0"), -1);
    EXPECT_EQ(TLIBErrGet(), ERR_DB_PUT_FAILED);
    TLIBErrSetCode(0);
    EXPECT_EQ(TAVOBDbOpen("/tmp/.db.group.name", O_RDWR | O_CREAT, 0), nullptr);
    EXPECT_EQ(TLIBErrGet(), ERR_FILE_MISSING);
  });
  EXPECT_FALSE(FileExists("/tmp/.db.group.name"));
  EXPECT_TRUE(ReadFile(kCache) == before) << "the cache changed";
  EXPECT_EQ(ModeOf(kCache), 0644u);
}

// ---- Error codes of open ---------------------------------------------------

struct OpenErrorCase {
  const char *name;
  std::function<void()> setup;  // as root
  const char *path;
  int flags;
  bool as_nobody;
  int expect;
  bool quiet = true;  // nothing on standard error (the library reports a failed write itself)
};

class BdbOpenErrorTest : public ::testing::TestWithParam<OpenErrorCase> {};

// The code each failure leaves; a file refused before the library sees it
// leaves nothing on the caller's standard error.
TEST_P(BdbOpenErrorTest, MapsTheFailure) {
  const OpenErrorCase &c = GetParam();
  c.setup();
  if (HasFatalFailure()) return;
  const bool existed = FileExists(c.path);
  InChild([&] {
    if (c.as_nobody) BecomeNobody();
    if (::testing::Test::HasFatalFailure()) return;
    TAVOBDB *db = nullptr;
    TLIBErrSetCode(0);
    const std::string err = StderrOf("/tmp/stderr.log", [&] { db = TAVOBDbOpen(c.path, c.flags, 0); });
    EXPECT_EQ(db, nullptr);
    EXPECT_EQ(TLIBErrGet(), c.expect) << std::hex << TLIBErrGet();
    if (c.quiet) {
      EXPECT_EQ(err, "");
    }
  });
  // A file the failed open had to make is gone again.
  EXPECT_EQ(FileExists(c.path), existed);
}

void SmallFileSystem(const char *dir) {
  ASSERT_EQ(mkdir(dir, 0755), 0);
  ASSERT_EQ(mount("tmpfs", dir, "tmpfs", 0, "size=64k"), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Failures, BdbOpenErrorTest,
    ::testing::Values(
        OpenErrorCase{"NoSpace",
                      [] {
                        SmallFileSystem("/var/small");
                        tavo::testing::FillFileSystem("/var/small/fill");
                      },
                      "/var/small/.db.user.name", O_RDWR | O_CREAT, false, ERR_NO_SPACE, false},
        OpenErrorCase{"ReadOnlyFileSystem",
                      [] {
                        SmallFileSystem("/var/ro");
                        MakeCache("/var/ro/.db.user.name");
                        ASSERT_EQ(mount(nullptr, "/var/ro", nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0);
                      },
                      "/var/ro/.db.user.name", O_RDWR, false, ERR_OPEN_FAILED},
        OpenErrorCase{"ReadOnlyFileSystemCreate",
                      [] {
                        SmallFileSystem("/var/ro");
                        ASSERT_EQ(mount(nullptr, "/var/ro", nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0);
                      },
                      "/var/ro/.db.user.name", O_RDWR | O_CREAT, false, ERR_OPEN_FAILED},
        OpenErrorCase{"NoAccess", [] { MakeCache("/tmp/.db.shadow", TAVO_BDB_ROOT_ONLY); }, "/tmp/.db.shadow",
                      O_RDONLY, true, ERR_ACCESS_DENIED},
        OpenErrorCase{"NotADatabase",
                      [] { WriteFile(kCache, "root:x:0:0:root:/root:/bin/sh\nthis is no record file\n"); },
                      kCache, O_RDWR | O_CREAT, false, ERR_INVALID_ARGUMENT},
        OpenErrorCase{"ShortGarbage", [] { WriteFile(kCache, "x"); }, kCache, O_RDONLY, false,
                      ERR_INVALID_ARGUMENT},
        OpenErrorCase{"Missing", [] {}, kCache, O_RDWR, false, ERR_FILE_MISSING}),
    tavo::testing::CaseName<OpenErrorCase>);

// Changes that no longer fit reach the disk at the close at the latest: the
// close reports it and still frees the handle.
TEST(BdbFullFileSystem, CloseReportsNoSpace) {
  SmallFileSystem("/var/small");
  if (HasFatalFailure()) return;
  const std::string path = "/var/small/.db.user.name";
  TAVOBDB *db = TAVOBDbOpen(path.c_str(), O_RDWR | O_CREAT, 0);
  ASSERT_NE(db, nullptr) << std::hex << TLIBErrGet();
  tavo::testing::FillFileSystem("/var/small/fill");
  TLIBErrSetCode(0);
  int failed_put = 0;
  for (int i = 0; i < 20 && failed_put == 0; ++i) {
    const std::string key = NameKey("USER" + std::to_string(i));
    if (Put(db, key, std::string(1000, 'x')) != 0) failed_put = TLIBErrGet();
  }
  if (failed_put != 0) {
    // The library had to write a page already.
    EXPECT_EQ(failed_put, ERR_NO_SPACE);
    (void)TAVOBDbClose(db);
    return;
  }
  EXPECT_EQ(TAVOBDbClose(db), 0);
  EXPECT_EQ(TLIBErrGet(), ERR_NO_SPACE);
}

// ---- Deprecation across processes ------------------------------------------

// A reader holds the cache open; a rebuild replaces the file and marks the
// old one. The reader learns it from its old handle and reopens by name.
TEST(BdbDeprecation, HolderOfAnOldHandleReopens) {
  Handle old_handle = OpenStore(kCache, O_RDWR | O_CREAT);
  ASSERT_NE(old_handle, nullptr);
  ASSERT_EQ(TAVOBDbDeprecatedSet(old_handle.get(), 0), 0);
  ASSERT_EQ(Put(old_handle.get(), NameKey("ALICE"), "old"), 0);
  ASSERT_EQ(TAVOBDbConfSyncTimeSet(old_handle.get(), 100), 0);
  old_handle.reset();
  old_handle = OpenStore(kCache, O_RDWR);
  ASSERT_NE(old_handle, nullptr);

  int ready[2];
  int go[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(go), 0);
  pid_t reader = fork();
  ASSERT_GE(reader, 0);
  if (reader == 0) {
    int failures = 0;
    // Read-write, as the account layers open their caches.
    Handle db = OpenStore(kCache, O_RDWR);
    Buffer value;
    failures +=
        db == nullptr || TAVOBDbDeprecatedGet(db.get()) != 0 || TAVOBDbIsNeedToRebuild(db.get(), 100) != 0;
    failures += db == nullptr || Fetch(db.get(), NameKey("ALICE"), &value) != 0 || value.str() != "old";
    char c = failures == 0 ? 'y' : 'n';
    (void)!write(ready[1], &c, 1);
    (void)!read(go[0], &c, 1);
    // The freshness check on the old handle.
    failures += TAVOBDbDeprecatedGet(db.get()) != 1;
    db = OpenStore(kCache, O_RDWR);
    failures +=
        db == nullptr || TAVOBDbDeprecatedGet(db.get()) != 0 || TAVOBDbIsNeedToRebuild(db.get(), 200) != 0;
    failures += db == nullptr || Fetch(db.get(), NameKey("ALICE"), &value) != 0 || value.str() != "new";
    _exit(failures);
  }
  char c = 0;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  ASSERT_EQ(c, 'y') << "the reader did not see the first build";

  // The rebuild: a complete new file under a temporary name, renamed over.
  const std::string tmp = std::string(kCache) + ".tmp";
  {
    Handle fresh = OpenStore(tmp, O_RDWR | O_CREAT | O_TRUNC);
    ASSERT_NE(fresh, nullptr);
    ASSERT_EQ(TAVOBDbDeprecatedSet(fresh.get(), 0), 0);
    ASSERT_EQ(Put(fresh.get(), NameKey("ALICE"), "new"), 0);
    ASSERT_EQ(TAVOBDbConfSyncTimeSet(fresh.get(), 200), 0);
  }
  ASSERT_EQ(rename(tmp.c_str(), kCache), 0);
  ASSERT_EQ(TAVOBDbDeprecatedSet(old_handle.get(), 1), 0);
  EXPECT_EQ(TAVOBDbDeprecatedGet(old_handle.get()), 1);
  old_handle = OpenStore(kCache, O_RDWR);
  ASSERT_NE(old_handle, nullptr);
  EXPECT_EQ(TAVOBDbDeprecatedGet(old_handle.get()), 0);

  ASSERT_EQ(write(go[1], "g", 1), 1);
  int status = 0;
  ASSERT_EQ(waitpid(reader, &status, 0), reader);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "reader failures: " << WEXITSTATUS(status);
}

}  // namespace

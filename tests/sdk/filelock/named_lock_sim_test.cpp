// The scoped lock guard: every case runs in a fresh unit, the lock directory
// at "/tmp/lock".
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <string>

#include "tavo/named_lock.h"
#include "tavo/unique_fd.h"
#include "tavosdk/base.h"
#include "tavosdk/filelock.h"

namespace {

constexpr int kNoWait = 0;

// Whether another open of the lock file cannot take it exclusively right
// now. flock locks belong to the open file, so this sees this process's own
// locks too.
bool Busy(const char *name) {
  tavo::UniqueFd fd(open((std::string("/tmp/lock/") + name).c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) {
    ADD_FAILURE() << "cannot open " << name;
    return false;
  }
  return flock(fd.get(), LOCK_EX | LOCK_NB) != 0;
}

TEST(NamedLock, HoldsItsLocksUntilTheEndOfTheScope) {
  {
    tavo::NamedLock lock =
        tavo::NamedLock::Take(TLIB_LOCK_PASSWD | TLIB_LOCK_GROUP | TLIB_LOCK_EXCLUSIVE_NB, kNoWait);
    ASSERT_TRUE(lock.ok());
    EXPECT_TRUE(Busy("lock_pw"));
    EXPECT_TRUE(Busy("lock_gr"));
    EXPECT_FALSE(Busy("lock_smb"));
  }
  EXPECT_FALSE(Busy("lock_pw"));
  EXPECT_FALSE(Busy("lock_gr"));
}

TEST(NamedLock, ReleasesOnAnEarlyReturn) {
  auto update = [](bool give_up) {
    tavo::NamedLock lock = tavo::NamedLock::Take(TLIB_LOCK_SMB | TLIB_LOCK_EXCLUSIVE_NB, kNoWait);
    if (!lock.ok()) return -1;
    if (give_up) return 1;
    return Busy("lock_smb") ? 0 : -1;
  };
  EXPECT_EQ(update(true), 1);
  EXPECT_FALSE(Busy("lock_smb"));
  EXPECT_EQ(update(false), 0);
  EXPECT_FALSE(Busy("lock_smb"));
}

// An explicit release reports its result and leaves nothing for the
// destructor: the caller's own hold on the same lock stays in force.
TEST(NamedLock, ReleasesOnceWhenReleasedEarly) {
  ASSERT_EQ(TLIBFileLock(TLIB_LOCK_SETTINGS | TLIB_LOCK_EXCLUSIVE_NB, kNoWait), 0);
  {
    tavo::NamedLock lock = tavo::NamedLock::Take(TLIB_LOCK_SETTINGS | TLIB_LOCK_EXCLUSIVE_NB, kNoWait);
    ASSERT_TRUE(lock.ok());
    EXPECT_EQ(lock.Release(), 0);
    EXPECT_EQ(lock.Release(), 0);
  }
  EXPECT_TRUE(Busy("lock_tavoinfo"));
  ASSERT_EQ(TLIBFileUnlock(TLIB_LOCK_SETTINGS), 0);
  EXPECT_FALSE(Busy("lock_tavoinfo"));
}

// A guard that could not take its locks releases nothing on its way out,
// not even the locks an outer caller holds under the same bits.
TEST(NamedLock, AFailedLockReleasesNothing) {
  ASSERT_EQ(TLIBFileLock(TLIB_LOCK_PASSWD | TLIB_LOCK_SHARED_NB, kNoWait), 0);
  {
    // Exclusive over this process's own shared hold is refused.
    TLIBErrSetCode(0);
    tavo::NamedLock lock =
        tavo::NamedLock::Take(TLIB_LOCK_PASSWD | TLIB_LOCK_GROUP | TLIB_LOCK_EXCLUSIVE_NB, kNoWait);
    EXPECT_FALSE(lock.ok());
    EXPECT_EQ(TLIBErrGet(), ERR_LOCK_FAILED);
    EXPECT_EQ(lock.Release(), 0);
  }
  EXPECT_TRUE(Busy("lock_pw"));  // still held shared by the outer caller
  EXPECT_FALSE(Busy("lock_gr"));
  ASSERT_EQ(TLIBFileUnlock(TLIB_LOCK_PASSWD), 0);
  EXPECT_FALSE(Busy("lock_pw"));
}

}  // namespace

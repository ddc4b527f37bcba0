// The reserved FTP accounts: the system group "ftp" and the system users
// "ftp" and "anonymous" (uid and gid 21) that the new firmware expects.
// An ordinary account or group (id above 1024) that already holds one of
// these names keeps it and gains a copy under the first free numbered name,
// with the same password (carried as its stored crypt string and Samba
// hashes, never known) or the same members; a missing system account or
// group gets its lines at the top of its files.
#include <grp.h>
#include <pwd.h>
#include <sys/random.h>
#include <syslog.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "tavo/named_lock.h"
#include "tavo/syslog.h"
#include "tavosdk/account.h"
#include "tavosdk/base.h"
#include "tavosdk/conffile.h"
#include "tavosdk/filelock.h"
#include "tavosdk/group.h"
#include "updater/log.h"
#include "updater/migration.h"

namespace {

constexpr char kFtp[] = "ftp";
constexpr char kAnonymous[] = "anonymous";
constexpr int kOrdinaryAbove = 1024;  // uids and gids above it are ordinary
constexpr int kMaxUserSuffix = 127;
constexpr int kMaxGroupSuffix = 63;
constexpr int kUserNameSize = 64;
constexpr int kGroupNameSize = 8;
constexpr int kHashSize = 33;
constexpr int kCopyGid = 100;
constexpr int kLockWait = 5;

// The lines of the system accounts, each added as the first line of its
// file: the group, then anonymous and ftp, each passwd before shadow.
constexpr char kGroupFile[] = "/etc/group";
constexpr char kPasswdFile[] = "/etc/passwd";
constexpr char kShadowFile[] = "/etc/shadow";
constexpr char kFtpGroupLine[] = "ftp:x:21:nobody,ftp,nobody";
constexpr char kAnonymousPasswdLine[] = "anonymous:x:21:21:Anonymous FTP User:/nonexist:/sbin/nologin";
constexpr char kAnonymousShadowLine[] = "anonymous:*:10933:0:99999:7:::";
constexpr char kFtpPasswdLine[] = "ftp:x:21:21:Anonymous FTP User:/nonexist:/sbin/nologin";
constexpr char kFtpShadowLine[] = "ftp:*:10933:0:99999:7:::";

// A block of the library (user or group record), freed on every path.
template <typename T>
struct Block {
  T *p = nullptr;
  Block() = default;
  Block(const Block &) = delete;
  Block &operator=(const Block &) = delete;
  ~Block() { std::free(p); }
};

// The user's uid, or -1 when the system knows no such user.
long long UserId(const char *name) {
  const passwd *pw = getpwnam(name);
  return pw == nullptr ? -1 : static_cast<long long>(pw->pw_uid);
}

long long GroupId(const char *name) {
  const group *gr = getgrnam(name);
  return gr == nullptr ? -1 : static_cast<long long>(gr->gr_gid);
}

// What the user database says of a name: taken, free, or it could not tell.
enum class Taken { kYes, kNo, kUnknown };

Taken UserTaken(const char *name) {
  if (UserId(name) >= 0) return Taken::kYes;
  Block<TAVOUSER> user;
  if (TAVOUserGet(name, &user.p) == 0) return Taken::kYes;
  return TLIBErrGet() == ERR_USER_NOT_FOUND ? Taken::kNo : Taken::kUnknown;
}

Taken GroupTaken(const char *name) {
  if (GroupId(name) >= 0) return Taken::kYes;
  Block<TAVOGROUP> group;
  if (TAVOGroupGet(name, &group.p) == 0) return Taken::kYes;
  return TLIBErrGet() == ERR_GROUP_NOT_FOUND ? Taken::kNo : Taken::kUnknown;
}

// Writes into buf (size bytes) the first name "<base><n>", n from 1 to
// max, that neither the system nor the account database knows (in any
// letter case). False when none is free, a name does not fit, or a
// database could not tell.
bool FreeName(const char *base, int max, char *buf, int size, Taken (*taken)(const char *)) {
  for (int n = 1; n <= max; ++n) {
    const int len = std::snprintf(buf, static_cast<size_t>(size), "%s%d", base, n);
    if (len < 0 || len >= size) return false;
    switch (taken(buf)) {
      case Taken::kNo:
        return true;
      case Taken::kYes:
        break;
      case Taken::kUnknown:
        return false;
    }
  }
  return false;
}

// A password nobody knows, for the moment between the copy's creation and
// the old password's arrival: 32 hex digits from the kernel's generator.
bool UnknownPassword(char (&out)[33]) {
  unsigned char bytes[16];
  size_t got = 0;
  while (got < sizeof bytes) {
    const ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
    if (n <= 0) return false;
    got += static_cast<size_t>(n);
  }
  for (size_t i = 0; i < sizeof bytes; ++i) std::snprintf(out + 2 * i, 3, "%02x", bytes[i]);
  explicit_bzero(bytes, sizeof bytes);
  return true;
}

// Copies the ordinary group "ftp" to the first free "ftp<n>" with its gid
// and members. False only when no name is free or the group cannot be read;
// a copy that cannot be stored is logged and does not stop the step.
bool CopyFtpGroup() {
  char free_name[kGroupNameSize] = {};
  if (!FreeName(kFtp, kMaxGroupSuffix, free_name, sizeof free_name, GroupTaken)) {
    UPDT_LOG("%s (%d) Failed to find a free name for a copy of group [ftp]. tavoerr=0x%04X", "updater",
             __LINE__, static_cast<unsigned>(TLIBErrGet()));
    return false;
  }
  Block<TAVOGROUP> old;
  if (TAVOGroupGet(kFtp, &old.p) != 0) {
    UPDT_LOG("%s (%d) Failed to TAVOGroupGet() group [ftp].", "updater", __LINE__);
    return false;
  }
  Block<TAVOGROUP> copy;
  if (TAVOGroupAlloc2(&copy.p, free_name, old.p->gid, old.p->ppszMembers) != 0 ||
      TAVOGroupSet(nullptr, copy.p) != 0) {
    UPDT_LOG("%s (%d) Failed to TAVOGroupSet() group [%s]. tavoerr=0x%04X", "updater", __LINE__, free_name,
             static_cast<unsigned>(TLIBErrGet()));
  }
  return true;
}

// Adds line as the first line of path; false (logged) when it was not added.
bool AddFirstLine(const char *path, const char *line) {
  if (TLIBFileAddLine(path, nullptr, line, 0) >= 1) return true;
  UPDT_LOG("%s (%d) Failed to TLIBFileAddLine in to /etc/shadow.", "updater", __LINE__);
  return false;
}

int AddFtpAccounts() {
  const long long ftp_gid = GroupId(kFtp);
  if (ftp_gid > kOrdinaryAbove && !CopyFtpGroup()) return -1;
  if (UPDTCopyReservedUser(kFtp) != 0) return -1;
  if (UPDTCopyReservedUser(kAnonymous) != 0) return -1;
  if (GroupId(kFtp) < 0 && !AddFirstLine(kGroupFile, kFtpGroupLine)) return -1;
  if (UserId(kAnonymous) < 0 &&
      (!AddFirstLine(kPasswdFile, kAnonymousPasswdLine) || !AddFirstLine(kShadowFile, kAnonymousShadowLine)))
    return -1;
  if (UserId(kFtp) < 0 &&
      (!AddFirstLine(kPasswdFile, kFtpPasswdLine) || !AddFirstLine(kShadowFile, kFtpShadowLine)))
    return -1;
  return 0;
}

}  // namespace

extern "C" int UPDTCopyReservedUser(const char *name) {
  if (name == nullptr) return -1;
  if (UserId(name) <= kOrdinaryAbove) return 0;
  char free_name[kUserNameSize] = {};
  if (!FreeName(name, kMaxUserSuffix, free_name, sizeof free_name, UserTaken)) {
    UPDT_LOG("%s (%d) Failed to find a free name for a copy of user [%s]. tavoerr=0x%04X", "updater",
             __LINE__, name, static_cast<unsigned>(TLIBErrGet()));
    return -1;
  }
  Block<TAVOUSER> old;
  if (TAVOUserGet(name, &old.p) != 0) {
    UPDT_LOG("%s (%d) Failed to TAVOUserGet() user [%s].", "updater", __LINE__, name);
    return -1;
  }
  char lm[kHashSize] = {}, nt[kHashSize] = {};
  if (TAVOUserGetSmbPasswd(name, lm, sizeof lm, nt, sizeof nt) != 0) {
    UPDT_LOG("%s (%d) Failed to TAVOUserGetSmbPasswd() user [%s].", "updater", __LINE__, name);
    return -1;
  }
  // The copy is created with a password nobody knows and then given the
  // old account's: it never has an empty one, not even for a moment, and
  // keeps the unknown one if the second step fails.
  char unknown[33] = {};
  if (!UnknownPassword(unknown)) {
    UPDT_LOG("%s (%d) Failed to make a password for user [%s].", "updater", __LINE__, free_name);
    return -1;
  }
  Block<TAVOUSER> copy;
  const int made =
      TAVOUserAlloc(&copy.p, free_name, unknown, -1, kCopyGid, old.p->szGecos, "", "", old.p->expire, "");
  explicit_bzero(unknown, sizeof unknown);
  // A copy that was not created must not go on: the password would land on
  // whatever account holds the name.
  if (made != 0 || TAVOUserSet(nullptr, copy.p) != 0) {
    UPDT_LOG("%s (%d) Failed to TAVOUserSet() user [%s]. tavoerr=0x%04X", "updater", __LINE__, free_name,
             static_cast<unsigned>(TLIBErrGet()));
    return -1;
  }
  TAVOUSER *const users[] = {copy.p};
  const char *const passwords[] = {old.p->szPasswd};
  const char *const lms[] = {lm};
  const char *const nts[] = {nt};
  const int set = TAVOUserSetPasswd(users, passwords, lms, nts, 1);
  explicit_bzero(lm, sizeof lm);
  explicit_bzero(nt, sizeof nt);
  if (set != 0) {
    UPDT_LOG("%s (%d) Failed to TAVOUserSetPasswd() user [%s].", "updater", __LINE__, free_name);
    return -1;
  }
  return 0;
}

extern "C" int UPDTAddFtpAccount(void) {
  // The account files are edited directly here: no other writer may
  // replace them meanwhile. The user and group operations called inside
  // take these locks again (the counts are raised).
  tavo::NamedLock lock =
      tavo::NamedLock::Take(TLIB_LOCK_PASSWD | TLIB_LOCK_GROUP | TLIB_LOCK_EXCLUSIVE_NB, kLockWait);
  if (!lock.ok()) {
    UPDT_LOG("%s (%d) Failed to lock the account files. tavoerr=0x%04X", "updater", __LINE__,
             static_cast<unsigned>(TLIBErrGet()));
    return -1;
  }
  const int result = AddFtpAccounts();
  return lock.Release() == 0 ? result : -1;
}

// The switch to a user's identity, for good.
#define TAVO_MODULE "webfm_ugid"
#include "tavo/error.h"

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include "platform/webfm.h"

// The first argument is unused. An account with uid 0 is refused. Groups and gid are set before
// setuid, which gives up the privilege they need; then real, effective and saved ids are all
// checked, and a final attempt to regain root must fail.
int WfmLibUGIDSet(const char *, const char *user) {
  if (user == nullptr || *user == '\0') {
    TAVO_ERR(ERR_BAD_PARAMETER);
    return -1;
  }
  struct passwd *pw = ::getpwnam(user);
  if (pw == nullptr) {
    TAVO_ERR(ERR_USER_NOT_FOUND);
    return -1;
  }
  const uid_t uid = pw->pw_uid;
  const gid_t gid = pw->pw_gid;
  if (uid == 0) {
    TAVO_ERR(ERR_ACCESS_DENIED);
    return -1;
  }
  if (::initgroups(user, gid) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0) {
    TAVO_ERR(ERR_ACCESS_DENIED);
    return -1;
  }
  uid_t ruid, euid, suid;
  gid_t rgid, egid, sgid;
  if (::getresuid(&ruid, &euid, &suid) != 0 || ::getresgid(&rgid, &egid, &sgid) != 0 || ruid != uid ||
      euid != uid || suid != uid || rgid != gid || egid != gid || sgid != gid) {
    TAVO_ERR(ERR_ACCESS_DENIED);
    return -1;
  }
  // Root must be out of reach now.
  if (::setuid(0) == 0 || ::seteuid(0) == 0) {
    TAVO_ERR(ERR_ACCESS_DENIED);
    return -1;
  }
  return 0;
}

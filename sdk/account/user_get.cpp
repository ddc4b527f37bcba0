// Reading one user, its file-sharing password hashes, and the number of
// accounts the unit may still create.
#define TAVO_MODULE "user_get"
#include "tavo/error.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "tavo/named_lock.h"
#include "tavo/syslog.h"
#include "tavo/user_db.h"
#include "tavo/user_record.h"
#include "tavosdk/account.h"
#include "tavosdk/conffile.h"
#include "tavosdk/filelock.h"

namespace {

constexpr int kLockWait = 5;  // seconds
// The hash buffers: a Samba record (name:uid:lm:nt:flags:LCT-time:) has
// 32 hex characters in each hash field.
constexpr int kHashBufferSize = static_cast<int>(tavo::kSmbHashSize);
constexpr const char *kDefaultsPath = "/etc.defaults/tavoinfo.conf";

// Runs read(db) on the user database opened under the password lock
// (shared). The result of read, or -1 (ERR_LOCK_FAILED, ERR_OPEN_FAILED,
// ERR_UNLOCK_FAILED).
template <typename Read>
int WithUserDbShared(Read read) {
  tavo::NamedLock lock = tavo::NamedLock::Take(TLIB_LOCK_PASSWD | TLIB_LOCK_SHARED_NB, kLockWait);
  if (!lock.ok()) {
    TAVO_ERR(ERR_LOCK_FAILED);
    return -1;
  }
  int result = -1;
  {
    tavo::UserDbPtr db(TAVOUserDBOpen());
    if (db == nullptr) {
      TAVO_ERR(ERR_OPEN_FAILED);
    } else {
      result = read(db.get());
    }
  }
  if (lock.Release() < 0) {
    TAVO_ERR(ERR_UNLOCK_FAILED);
    return -1;
  }
  return result;
}

}  // namespace

extern "C" int TAVOUserGet(const char *name, TAVOUSER **puser) {
  if (name == nullptr || puser == nullptr) {
    TAVO_ERR(ERR_BAD_PARAMETER);
    return -1;
  }
  std::string upper;
  if (!TAVO_UPPER_NAME(name, upper, tavo::kUpperNameSize)) {
    tavo::SysLog(LOG_ERR, "%s:%d TLIBUnicodeUTF8StrUpper failed, str=%s", TAVO_MODULE, __LINE__, name);
    return -1;
  }
  return WithUserDbShared([&](TAVOUSERDB *db) { return TAVOUserDBGet(db, upper.c_str(), puser); });
}

extern "C" int TAVOUserGetSmbPasswd(const char *name, char *lm, int lm_size, char *nt, int nt_size) {
  if (name == nullptr || lm == nullptr || nt == nullptr || lm_size != kHashBufferSize ||
      nt_size != kHashBufferSize) {
    TAVO_ERR(ERR_BAD_PARAMETER);
    return -1;
  }
  std::string upper;
  if (!TAVO_UPPER_NAME(name, upper, tavo::kUpperNameSize)) {
    tavo::SysLog(LOG_ERR, "%s:%d TLIBUnicodeUTF8StrUpper failed, str=%s", TAVO_MODULE, __LINE__, name);
    return -1;
  }
  return WithUserDbShared([&](TAVOUSERDB *db) {
    std::string record;
    if (tavo::GetRecord(db->pPWDSMB, upper, record) < 0) {
      if (TLIBErrGet() == ERR_NOT_FOUND) TAVO_ERR(ERR_USER_NOT_FOUND);
      return -1;
    }
    if (!tavo::SmbRecordHashes(record, lm, nt)) {
      TAVO_ERR(ERR_BAD_FORMAT);
      return -1;
    }
    return 0;
  });
}

extern "C" int TAVOUserGetAvailableNum(void) {
  char value[32] = {};
  const int got = TLIBFileGetKeyValue(kDefaultsPath, "maxaccounts", value, sizeof value, 0);
  if (got < 0) return -1;                      // unreadable, or a value too long for a number
  if (got == 0 || value[0] == '\0') return 0;  // no limit set
  int32_t max = 0;
  if (!tavo::ParseInt32(value, &max)) {
    tavo::SysLog(LOG_ERR, "%s:%d maxaccounts=[%s] is not a number", TAVO_MODULE, __LINE__, value);
    TAVO_ERR(ERR_BAD_FORMAT);
    return -1;
  }
  const int used = TAVOUserTotalNum(TAVO_USER_ENUM_LOCAL | TAVO_USER_ENUM_DOMAIN);
  if (used < 0) return -1;
  return max > used ? max - used : 0;  // a limit below the users there are leaves none
}

// Replacing the passwords of users with texts already encrypted, so that a
// password can be carried from one account to another without knowing it.
#define TAVO_MODULE "user_set_passwd"
#include "tavo/error.h"

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "tavo/named_lock.h"
#include "tavo/syslog.h"
#include "tavo/user_db.h"
#include "tavo/user_ops.h"
#include "tavo/user_record.h"
#include "tavosdk/account.h"
#include "tavosdk/filelock.h"

namespace {

// The shadow record is only rewritten when it splits into exactly this many fields, and the SMB
// record only when it splits into kSmbFields; any other record is passed over unchanged.
constexpr std::size_t kShadowFields = 9;  // name:passwd:changed:min:max:warn:inactive:expire:
constexpr std::size_t kSmbFields = 7;     // name:uid:lm:nt:flags:LCT-time:

// Whether a given text stays one field of its line: no ':' and no line break.
bool StaysInField(const char *text) { return std::strpbrk(text, ":\r\n") == nullptr; }

// The outcome of one user's change.
enum class Step { kChanged, kPassedOver, kFailed };

// Changes one user, found by the upper-cased name: the shadow record first, then the SMB record.
// kFailed comes only from upper-casing or a store; a text that would break a line or a missing or
// misshapen record gives kPassedOver. A shadow record already stored stays changed when the SMB
// step is then passed over.
Step SetOne(TAVOUSERDB *db, const char *name, const char *passwd, const char *lm, const char *nt) {
  std::string upper;
  if (!TAVO_UPPER_NAME(name, upper, tavo::kUpperNameSize)) {
    tavo::SysLog(LOG_ERR, "%s:%d TLIBUnicodeUTF8StrUpper failed [%s]", TAVO_MODULE, __LINE__, name);
    return Step::kFailed;
  }
  // Checked before any record is read: passwd "a:b" would give the shadow line ten fields.
  if (!StaysInField(passwd) || !StaysInField(lm) || !StaysInField(nt)) {
    tavo::SysLog(LOG_NOTICE, "%s:%d a password text of [%s] would split its line", TAVO_MODULE, __LINE__,
                 upper.c_str());
    TAVO_ERR(ERR_BAD_PARAMETER);
    return Step::kPassedOver;
  }
  std::string shadow;
  if (tavo::GetRecord(db->pPWDShadow, upper, shadow) < 0) {
    tavo::SysLog(LOG_NOTICE, "%s:%d TAVOBDbGet pPWDShadow [%s] failed. tavoerr=0x%04X", TAVO_MODULE, __LINE__,
                 upper.c_str(), TLIBErrGet());
    return Step::kPassedOver;
  }
  const std::vector<std::string_view> sf = tavo::SplitFields(shadow);
  if (sf.size() != kShadowFields) return Step::kPassedOver;
  std::string line;
  // Keeps the name, the change day and the expiry, and resets min, max, warn and inactive;
  // "bob:OLD:19000:1:30:5:2:20000:" becomes "bob:NEW:19000:0:99999:7::20000:".
  line.append(sf[0]).append(":").append(passwd).append(":").append(sf[2]).append(":0:99999:7::");
  line.append(sf[7]).append(":");
  if (tavo::SetRecord(db->pPWDShadow, upper, line) < 0) {
    tavo::SysLog(LOG_ERR, "%s:%d TAVOBDbSet pPWDShadow failed. tavoerr=0x%04X", TAVO_MODULE, __LINE__,
                 TLIBErrGet());
    return Step::kFailed;
  }
  std::string smb;
  if (tavo::GetRecord(db->pPWDSMB, upper, smb) < 0) {
    tavo::SysLog(LOG_NOTICE, "%s:%d TAVOBDbGet pPWDSMB [%s] failed. tavoerr=0x%04X", TAVO_MODULE, __LINE__,
                 upper.c_str(), TLIBErrGet());
    return Step::kPassedOver;
  }
  const std::vector<std::string_view> mf = tavo::SplitFields(smb);
  if (mf.size() != kSmbFields) return Step::kPassedOver;
  // The last-change time ("LCT-") is carried over, not renewed.
  line.clear();
  // The name, uid and flags stay; only the lm and nt texts are replaced.
  line.append(mf[0]).append(":").append(mf[1]).append(":").append(lm).append(":").append(nt).append(":");
  line.append(mf[4]).append(":").append(mf[5]).append(":");
  if (tavo::SetRecord(db->pPWDSMB, upper, line) < 0) {
    tavo::SysLog(LOG_ERR, "%s:%d TAVOBDbSet pPWDSMB failed. tavoerr=0x%04X", TAVO_MODULE, __LINE__,
                 TLIBErrGet());
    return Step::kFailed;
  }
  return Step::kChanged;
}

}  // namespace

// The four arrays are read in step, entry i of each together. count 0 returns 0 at once, without
// locking. The result is 0 only when at least one user changed and the dump succeeded.
extern "C" int TAVOUserSetPasswd(TAVOUSER *const *users, const char *const *passwords, const char *const *lm,
                                 const char *const *nt, int count) {
  if (users == nullptr || passwords == nullptr || lm == nullptr || nt == nullptr || count < 0) {
    TAVO_ERR(ERR_BAD_PARAMETER);
    return -1;
  }
  if (count == 0) return 0;
  // Held across the open, every change and the dump.
  tavo::NamedLock lock =
      tavo::NamedLock::Take(TLIB_LOCK_PASSWD | TLIB_LOCK_EXCLUSIVE_NB, tavo::kUserLockWait);
  if (!lock.ok()) {
    TAVO_ERR(ERR_LOCK_FAILED);
    return -1;
  }
  int result = -1;
  {
    // The inner block ends the database handle before the lock is released below.
    tavo::UserDbPtr db(TAVOUserDBOpen());
    if (db == nullptr) {
      TAVO_ERR(ERR_OPEN_FAILED);
    } else {
      int changed = 0;
      bool failed = false;
      // Stops at the first kFailed; changes made before it are then not dumped.
      for (int i = 0; i < count && !failed; ++i) {
        if (users[i] == nullptr || users[i]->szName == nullptr || passwords[i] == nullptr ||
            lm[i] == nullptr || nt[i] == nullptr) {
          // An entry with any null part is skipped without setting an error.
          continue;
        }
        switch (SetOne(db.get(), users[i]->szName, passwords[i], lm[i], nt[i])) {
          case Step::kChanged:
            ++changed;
            break;
          case Step::kPassedOver:
            break;
          case Step::kFailed:
            failed = true;
            break;
        }
      }
      // When every entry was skipped or passed over, result stays -1.
      if (!failed && changed > 0) {
        if (TAVOUserDBDump(db.get()) < 0) {
          tavo::SysLog(LOG_ERR, "%s:%d TAVOUserDBDump failed. tavoerr=0x%04X", TAVO_MODULE, __LINE__,
                       TLIBErrGet());
        } else {
          result = 0;
        }
      }
    }
  }
  // A failed release returns -1 even after a successful dump.
  if (lock.Release() < 0) {
    TAVO_ERR(ERR_UNLOCK_FAILED);
    return -1;
  }
  return result;
}

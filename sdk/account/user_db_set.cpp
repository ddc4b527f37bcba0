// Storing a new or changed user into the five stores of an open user
// database, and the rules for a local user name.
#define TAVO_MODULE "user_db_set"
#include "tavo/error.h"

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "tavo/syslog.h"
#include "tavo/user_db.h"
#include "tavo/user_record.h"
#include "tavosdk/account.h"
#include "tavosdk/hash.h"
#include "tavosdk/strutil.h"
#include "tavosdk/unicode.h"

namespace {

constexpr int32_t kDefaultGid = 100;
constexpr const char *kDefaultHome = "/nonexist";
constexpr const char *kDefaultShell = "/bin/csh";
constexpr int kMaxNameChars = 64;
constexpr std::size_t kSmbFields = 7;  // name:uid:lm:nt:flags:LCT-time:
constexpr long kSecondsPerDay = 86400;

const char *Text(const char *s) { return s != nullptr ? s : ""; }

// printf into a string.
__attribute__((format(printf, 1, 2))) std::string Format(const char *format, ...) {
  va_list args;
  va_start(args, format);
  va_list again;
  va_copy(again, args);
  const int len = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  std::string out(len > 0 ? static_cast<std::size_t>(len) : 0, '\0');
  if (len > 0) std::vsnprintf(out.data(), out.size() + 1, format, again);
  va_end(again);
  return out;
}

// Whether every field keeps to its line and its field in the text files:
// no line break anywhere, no ':' where the field is not colon-encoded, no
// '"' in the quoted e-mail value. The description is colon-encoded; a
// plain password is only stored encrypted (and a stored crypt string holds
// no ':'). The name's own rules (TAVOUserNameIsValid) refuse ':' as well.
bool FieldsKeepTheirPlace(const TAVOUSER *user) {
  struct Rule {
    const char *text;
    const char *refused;
  };
  const Rule rules[] = {
      {user->szName, "\r\n"},   {user->szGecos, "\r\n"},  {user->szHomeDir, "\r\n:"},
      {user->szShell, "\r\n:"}, {user->szPasswd, "\r\n"}, {user->szEmail, "\r\n:\""},
  };
  for (const Rule &rule : rules) {
    if (rule.text != nullptr && std::strpbrk(rule.text, rule.refused) != nullptr) return false;
  }
  return true;
}

// Whether upper (an upper-cased name) has a ".name" record: 1 yes, 0 no,
// -1 when the store fails.
int NameExists(TAVOUSERDB *db, const std::string &upper) {
  std::string line;
  if (tavo::GetRecord(db->pPWDName, upper, line) == 0) return 1;
  return TLIBErrGet() == ERR_NOT_FOUND ? 0 : -1;
}

// The LM and NT hashes of a plain password as hex digits.
[[nodiscard]] bool HashesOf(const char *passwd, std::string &lm, std::string &nt) {
  char lm_hex[TAVO_HASH_HEX_SIZE];
  char nt_hex[TAVO_HASH_HEX_SIZE];
  if (UserDBLmHashHex(passwd, lm_hex) < 0) {
    tavo::SysLog(LOG_ERR, "%s:%d UserDBLmHashHex failed. tavoerr=0x%04X", TAVO_MODULE, __LINE__,
                 TLIBErrGet());
    return false;
  }
  if (UserDBNtHashHex(passwd, nt_hex) < 0) {
    explicit_bzero(lm_hex, sizeof lm_hex);
    tavo::SysLog(LOG_ERR, "%s:%d UserDBNtHashHex failed. tavoerr=0x%04X", TAVO_MODULE, __LINE__,
                 TLIBErrGet());
    return false;
  }
  lm = lm_hex;
  nt = nt_hex;
  explicit_bzero(lm_hex, sizeof lm_hex);
  explicit_bzero(nt_hex, sizeof nt_hex);
  return true;
}

}  // namespace

extern "C" int TAVOUserNameIsValid(const char *name) {
  return tavo::AccountNameIsValid(name, kMaxNameChars) ? 1 : 0;
}

extern "C" int TAVOUserDBSet(TAVOUSERDB *db, const char *upper_old_name, int old_len, TAVOUSER *user) {
  if (db == nullptr || user == nullptr || (upper_old_name != nullptr && old_len <= 0)) {
    TAVO_ERR(ERR_BAD_PARAMETER);
    return -1;
  }
  if (!FieldsKeepTheirPlace(user)) {
    tavo::SysLog(LOG_ERR, "%s:%d a field of user [%s] holds a line break or a separator", TAVO_MODULE,
                 __LINE__, std::strpbrk(Text(user->szName), "\r\n") == nullptr ? Text(user->szName) : "?");
    TAVO_ERR(ERR_BAD_PARAMETER);
    return -1;
  }
  if (TAVOUserNameIsValid(user->szName) != 1) {
    TAVO_ERR(ERR_USER_RECORD_INVALID);
    return -1;
  }
  std::string upper;
  if (!TAVO_UPPER_NAME(user->szName, upper, tavo::kUpperNameSize)) {
    tavo::SysLog(LOG_ERR, "%s:%d TLIBUnicodeUTF8StrUpper failed [%s]", TAVO_MODULE, __LINE__, user->szName);
    return -1;
  }

  // The old user (an update), what is kept of it, and the uid.
  const bool update = upper_old_name != nullptr;
  std::string upper_old;
  tavo::UserPtr old = tavo::OwnMalloc<TAVOUSER>(nullptr);
  std::string old_smb;
  bool old_smb_valid = false;
  int32_t uid = user->uid;
  if (!update) {
    const int exists = NameExists(db, upper);
    if (exists != 0) {
      if (exists == 1) TAVO_ERR(ERR_USER_EXISTS);
      return -1;
    }
    if (uid == -1 && (uid = TAVOUserGetFreeUid(db)) < 0) return -1;
  } else {
    upper_old.assign(upper_old_name, strnlen(upper_old_name, static_cast<std::size_t>(old_len)));
    TAVOUSER *raw = nullptr;
    const int got = TAVOUserDBGet(db, upper_old.c_str(), &raw);
    old.reset(raw);
    if (got < 0) return -1;
    // A rename must not overwrite another user's records.
    if (upper != upper_old) {
      const int exists = NameExists(db, upper);
      if (exists != 0) {
        if (exists == 1) TAVO_ERR(ERR_USER_EXISTS);
        return -1;
      }
    }
    if (tavo::GetRecord(db->pPWDSMB, upper_old, old_smb) == 0) {
      if (tavo::SplitFields(old_smb).size() != kSmbFields) {
        TAVO_ERR(ERR_BAD_FORMAT);
        return -1;
      }
      old_smb_valid = true;
    } else if (TLIBErrGet() != ERR_NOT_FOUND) {
      return -1;
    }
    if (uid == -1) uid = old->uid;
  }

  // Every value is made before any store changes, so that a refused
  // password or a failed hash leaves the stores as they were.
  const int32_t gid = user->gid == -1 ? kDefaultGid : user->gid;
  const char *home = *Text(user->szHomeDir) != '\0' ? user->szHomeDir : kDefaultHome;
  const char *shell = *Text(user->szShell) != '\0' ? user->szShell : kDefaultShell;
  const char *passwd = Text(user->szPasswd);
  const char *email = Text(user->szEmail);
  const std::string plain_gecos = Text(user->szGecos);
  std::string gecos(2 * plain_gecos.size() + 1, '\0');
  if (TLIBStrEncodeColon(plain_gecos.c_str(), gecos.data(), gecos.size()) < 0) return -1;
  gecos.resize(std::strlen(gecos.c_str()));

  TAVOUSER stored = *user;  // the caller's record is never changed
  stored.uid = uid;
  stored.gid = gid;
  stored.szGecos = gecos.data();
  stored.szHomeDir = const_cast<char *>(home);
  stored.szShell = const_cast<char *>(shell);
  char *packed_raw = nullptr;
  int packed_cap = 0;
  const int packed_len = TAVOUserDBPack(&stored, &packed_raw, &packed_cap);
  const tavo::MallocPtr<char> packed = tavo::OwnMalloc(packed_raw);
  if (packed_len < 0) return -1;

  // The same text as the stored crypt string keeps it (and its hashes);
  // anything else is a new plain password. A stored MD5-crypt string lends
  // its salt; otherwise the salt is fresh from the system's random source.
  const bool passwd_kept = update && std::strcmp(passwd, old->szPasswd) == 0;
  std::string crypted;
  if (passwd_kept) {
    crypted = old->szPasswd;
  } else {
    const char *salt_source = update && TAVOUserIsPasswdMD5Encrypt(old->szPasswd) == 1 ? old->szPasswd : "";
    const char *result = SzSDKIWrapMD5Encrypt(passwd, salt_source);
    if (result == nullptr) {
      tavo::SysLog(LOG_ERR, "%s:%d SzSDKIWrapMD5Encrypt failed. tavoerr=0x%04X", TAVO_MODULE, __LINE__,
                   TLIBErrGet());
      return -1;
    }
    crypted = result;
  }
  std::string lm, nt;
  if (passwd_kept && old_smb_valid) {
    const std::vector<std::string_view> f = tavo::SplitFields(old_smb);
    lm = f[2];
    nt = f[3];
  } else if (!HashesOf(passwd, lm, nt)) {
    return -1;
  }
  const std::time_t now = std::time(nullptr);
  const long day = static_cast<long>(now / kSecondsPerDay);
  const std::string shadow =
      user->expire > 0 ? Format("%s:%s:%ld:0:99999:7::%d:", user->szName, crypted.c_str(), day, user->expire)
                       : Format("%s:%s:%ld:0:99999:7:::", user->szName, crypted.c_str(), day);
  const std::string smb = Format("%s:%d:%s:%s:[U          ]:LCT-%08X:", user->szName, uid, lm.c_str(),
                                 nt.c_str(), static_cast<unsigned>(now));

  // An update first removes the old user. A protected account cannot be
  // removed: it may only be updated under its own name, and then its
  // ".uid" record stays as it is.
  bool keep_uid = false;
  if (update && TAVOUserDBDelete(db, upper_old.c_str()) < 0) {
    if (TLIBErrGet() != ERR_USER_PROTECTED || upper != upper_old) return -1;
    keep_uid = true;
  }

  if (tavo::SetRecord(db->pPWDName, upper, packed.get()) < 0) {
    tavo::SysLog(LOG_ERR, "%s:%d TAVOBDbSet pPWDName %s failed. tavoerr=0x%04X", TAVO_MODULE, __LINE__,
                 upper.c_str(), TLIBErrGet());
    return -1;
  }
  if (!keep_uid && tavo::SetRecord(db->pPWDUID, tavo::UidKey(uid), upper) < 0) {
    tavo::SysLog(LOG_ERR, "%s:%d TAVOBDbSet pPWDUID failed. tavoerr=0x%04X", TAVO_MODULE, __LINE__,
                 TLIBErrGet());
    return -1;
  }
  if (*email != '\0') {
    if (tavo::SetRecord(db->pPWDMail, upper, Format("%s=\"%s\"", user->szName, email)) < 0) {
      tavo::SysLog(LOG_ERR, "%s:%d TAVOBDbSet pPWDMail failed. tavoerr=0x%04X", TAVO_MODULE, __LINE__,
                   TLIBErrGet());
      return -1;
    }
  } else if (keep_uid && tavo::DeleteRecord(db->pPWDMail, upper) < 0 && TLIBErrGet() != ERR_NOT_FOUND) {
    // The kept account's old address goes when it is cleared.
    return -1;
  }
  if (tavo::SetRecord(db->pPWDShadow, upper, shadow) < 0) {
    tavo::SysLog(LOG_ERR, "%s:%d TAVOBDbSet pPWDShadow failed. tavoerr=0x%04X", TAVO_MODULE, __LINE__,
                 TLIBErrGet());
    return -1;
  }
  if (tavo::SetRecord(db->pPWDSMB, upper, smb) < 0) {
    tavo::SysLog(LOG_ERR, "%s:%d TAVOBDbSet pPWDSMB failed. tavoerr=0x%04X", TAVO_MODULE, __LINE__,
                 TLIBErrGet());
    return -1;
  }
  return 0;
}

// Helpers shared by the in-unit tests that read the user database's text
// files: the unit's account files laid out as a small appliance has them,
// users set through the library (open, set, dump, close), the password-file
// lock as writers take it, and the text files split into fields.
#ifndef TESTS_SDK_ACCOUNT_USER_FILES_SUPPORT_H
#define TESTS_SDK_ACCOUNT_USER_FILES_SUPPORT_H

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "support/files.h"
#include "tavosdk/account.h"
#include "tavosdk/base.h"
#include "tavosdk/filelock.h"
#include "tavosdk/unicode.h"

namespace tavo::testing {

inline constexpr const char *kPasswdFile = "/etc/passwd";
inline constexpr const char *kShadowFile = "/etc/shadow";
inline constexpr const char *kMailFile = "/etc/mail";
inline constexpr const char *kSmbPasswdFile = "/usr/tavo/etc/private/smbpasswd";

// The values of one user as a caller sets them.
struct UserFields {
  std::string name, password;
  int32_t uid = -1, gid = -1;
  std::string gecos, home, shell;
  int32_t expire = 0;
  std::string email;
};

// The unit's account files before any user is set: root and nobody, the
// e-mail file's header, an empty file-sharing password file in a private
// folder, and the settings with a DOS code page (the LM hash needs one).
inline void WriteAccountFiles() {
  WriteFile("/etc/tavoinfo.conf", "eth0_mtu=\"1500\"\ndefaultfs=\"ext3\"\ncodepage=\"437\"\n");
  WriteFile(kPasswdFile,
            "root:x:0:0:root:/root:/bin/sh\n"
            "nobody:x:65534:65534:nobody:/nonexistent:/usr/sbin/nologin\n");
  WriteFile(kShadowFile, "root:*:19000:0:99999:7:::\nnobody:*:19000:0:99999:7:::\n", 0600);
  WriteFile(kMailFile, "# record user email\n");
  WriteFile(kSmbPasswdFile, "", 0600);
}

// "tavoerr=0x...." of the error state, for failure messages.
inline std::string ErrText() {
  char buf[32];
  std::snprintf(buf, sizeof buf, "tavoerr=0x%04X", static_cast<unsigned>(TLIBErrGet()));
  return buf;
}

// The cache key of name.
inline std::string Upper(const std::string &name) {
  char buf[512];
  return TLIBUnicodeUTF8StrUpper(name.c_str(), buf, sizeof buf) < 0 ? std::string() : std::string(buf);
}

// Stores u in db as a new user (old_name empty) or in place of old_name.
// "" when it worked, else what failed.
inline std::string SetUser(TAVOUSERDB *db, const UserFields &u, const std::string &old_name = "") {
  TAVOUSER *user = nullptr;
  if (TAVOUserAlloc(&user, u.name.c_str(), u.password.c_str(), u.uid, u.gid, u.gecos.c_str(), u.home.c_str(),
                    u.shell.c_str(), u.expire, u.email.c_str()) != 0)
    return "TAVOUserAlloc " + u.name + " " + ErrText();
  const std::string old_upper = Upper(old_name);
  int rc = old_name.empty() ? TAVOUserDBSet(db, nullptr, 0, user)
                            : TAVOUserDBSet(db, old_upper.c_str(), static_cast<int>(old_upper.size()), user);
  std::free(user);
  return rc == 0 ? "" : "TAVOUserDBSet " + u.name + " " + ErrText();
}

// Opens the database, sets users (new ones, or renames: old name -> user),
// dumps and closes. "" when all of it worked, else what failed.
inline std::string SetUsers(const std::vector<UserFields> &users,
                            const std::vector<std::string> &old_names = {}) {
  TAVOUSERDB *db = TAVOUserDBOpen();
  if (db == nullptr) return "TAVOUserDBOpen " + ErrText();
  std::string failed;
  for (std::size_t i = 0; i < users.size() && failed.empty(); ++i)
    failed = SetUser(db, users[i], i < old_names.size() ? old_names[i] : "");
  if (failed.empty() && TAVOUserDBDump(db) != 0) failed = "TAVOUserDBDump " + ErrText();
  TAVOUserDBClose(db);
  return failed;
}

// The password-file lock held exclusive for a scope, as writers hold it.
class PasswdLock {
 public:
  PasswdLock() : held_(TLIBFileLock(TLIB_LOCK_PASSWD | TLIB_LOCK_EXCLUSIVE_NB, 5) == 0) {}
  ~PasswdLock() {
    if (held_) (void)TLIBFileUnlock(TLIB_LOCK_PASSWD);
  }
  PasswdLock(const PasswdLock &) = delete;
  PasswdLock &operator=(const PasswdLock &) = delete;
  bool held() const { return held_; }

 private:
  bool held_;
};

// The fields of line between sep (empty fields kept).
inline std::vector<std::string> Fields(const std::string &line, char sep = ':') {
  std::vector<std::string> out(1);
  for (char c : line) {
    if (c == sep)
      out.emplace_back();
    else
      out.back() += c;
  }
  return out;
}

// The lines of a text file by their first field (sep-separated), comment
// lines ('#') left out.
inline std::map<std::string, std::string> LinesByName(const std::string &path, char sep = ':') {
  std::map<std::string, std::string> out;
  for (const std::string &line : SplitLines(ReadFile(path)))
    if (!line.empty() && line[0] != '#') out[Fields(line, sep)[0]] = line;
  return out;
}

// Compares the cache with the text files: every user of /etc/passwd is
// found in the cache (opened with TAVOUserDBOpen, which rebuilds it when it
// is stale) with the fields of its passwd line, of its shadow line when it
// has one and with the address of its /etc/mail line, and the cache holds
// no user that /etc/passwd lacks. Descriptions must hold no colon (the
// passwd field is compared as read). The caller holds the password-file
// lock. "" when they agree, else every difference.
// The files are read after the open, which first finishes the moves of a
// dump that a killed writer left marked.
inline std::string CacheMatchesFiles() {
  TAVOUSERDB *db = TAVOUserDBOpen();
  if (db == nullptr) return "TAVOUserDBOpen " + ErrText();
  const std::map<std::string, std::string> passwd = LinesByName(kPasswdFile);
  const std::map<std::string, std::string> shadow = LinesByName(kShadowFile);
  const std::map<std::string, std::string> mail = LinesByName(kMailFile, '=');
  std::string diff;
  std::map<std::string, bool> upper_names;
  TAVOUSER *user = nullptr;
  for (const auto &[name, line] : passwd) {
    upper_names[Upper(name)] = true;
    if (TAVOUserDBGet(db, Upper(name).c_str(), &user) != 0) {
      diff += "not in the cache: " + name + " " + ErrText() + "\n";
      continue;
    }
    const std::vector<std::string> f = Fields(line);
    std::string got = std::string(user->szName) + ":x:" + std::to_string(user->uid) + ":" +
                      std::to_string(user->gid) + ":" + user->szGecos + ":" + user->szHomeDir + ":" +
                      user->szShell;
    if (got != line) diff += "passwd " + line + " cache " + got + "\n";
    auto s = shadow.find(name);
    if (s != shadow.end()) {
      const std::vector<std::string> sf = Fields(s->second);
      const int32_t expire = sf.size() > 7 && !sf[7].empty() ? std::atoi(sf[7].c_str()) : 0;
      if (sf.size() < 2 || sf[1] != user->szPasswd ||
          (expire > 0 ? user->expire != expire : user->expire > 0))
        diff += "shadow " + s->second + " cache " + user->szPasswd + " expire " +
                std::to_string(user->expire) + "\n";
    }
    auto m = mail.find(name);
    std::string address = m == mail.end() ? "" : m->second.substr(name.size() + 2);
    if (!address.empty()) address.pop_back();  // the closing quote
    if (address != user->szEmail)
      diff += "mail of " + name + " [" + address + "] cache [" + user->szEmail + "]\n";
  }
  std::free(user);
  // The names the cache holds.
  void *key = nullptr, *value = nullptr;
  uint32_t key_cap = 0, value_cap = 0;
  if (TAVOBDbCursorSetType(db->pPWDName, TAVO_BDB_CURSOR_FIRST) != 0) diff += "cursor " + ErrText() + "\n";
  while (TAVOBDbCursorGet(db->pPWDName, 1, &key, &key_cap, &value, &value_cap) == 0) {
    std::string upper(static_cast<const char *>(key), strnlen(static_cast<const char *>(key), key_cap));
    if (!upper_names.count(upper)) diff += "only in the cache: " + upper + "\n";
    (void)TAVOBDbCursorSetType(db->pPWDName, TAVO_BDB_CURSOR_NEXT);
  }
  if (TLIBErrGet() != ERR_NO_MORE_RECORDS) diff += "walk of the names " + ErrText() + "\n";
  std::free(key);
  std::free(value);
  TAVOUserDBClose(db);
  return diff;
}

}  // namespace tavo::testing

#endif

// Helpers shared by the in-unit tests of the public user operations: a unit
// with users, groups and shares that name them, users set through
// TAVOUserSet, and the member and user lists read back from /etc/group and
// smb.conf.
#ifndef TESTS_SDK_ACCOUNT_USER_OPS_SUPPORT_H
#define TESTS_SDK_ACCOUNT_USER_OPS_SUPPORT_H

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "account/user_files_support.h"
#include "support/files.h"
#include "tavosdk/account.h"

namespace tavo::testing {

inline constexpr const char *kGroupFile = "/etc/group";
inline constexpr const char *kGroupDescFile = "/etc/group_desc";
inline constexpr const char *kSmbConfFile = "/usr/tavo/etc/smb.conf";

// A user record for TAVOUserSet, freed with the holder.
struct UserRecord {
  TAVOUSER *user = nullptr;
  explicit UserRecord(const UserFields &u) {
    if (TAVOUserAlloc(&user, u.name.c_str(), u.password.c_str(), u.uid, u.gid, u.gecos.c_str(),
                      u.home.c_str(), u.shell.c_str(), u.expire, u.email.c_str()) != 0)
      user = nullptr;
  }
  ~UserRecord() { std::free(user); }
  UserRecord(const UserRecord &) = delete;
  UserRecord &operator=(const UserRecord &) = delete;
};

// TAVOUserSet(old_name or null, u). "" when it worked, else what failed.
inline std::string SetUserOp(const UserFields &u, const char *old_name = nullptr) {
  UserRecord r(u);
  if (r.user == nullptr) return "TAVOUserAlloc " + u.name;
  return TAVOUserSet(old_name, r.user) == 0 ? "" : "TAVOUserSet " + u.name + " " + ErrText();
}

// The account files with the users given (set through the database), the
// groups "staff" (gid 65536) and "team" (65537) with members, and smb.conf
// with the shares "docs" and "media" whose lists name users and groups.
// groups and shares: the members / "invalid users", "write list", "read
// list" to write (users must exist to stay).
struct UnitAccounts {
  std::vector<UserFields> users;
  std::string staff = "alice,bob";
  std::string team = "bob";
  std::string docs_invalid = "", docs_write = "alice,@staff", docs_read = "bob";
  std::string media_invalid = "alice", media_write = "bob", media_read = "alice,@team";
};

inline std::string WriteUnitAccounts(const UnitAccounts &a) {
  // No cache of earlier files is left to look current.
  for (const char *cache : {"/tmp/.db.user.name", "/tmp/.db.user.uid", "/tmp/.db.user.smb",
                            "/tmp/.db.user.mail", "/tmp/.db.user.shadow", "/tmp/.db.group.name",
                            "/tmp/.db.group.id", "/tmp/.db.group.desc", "/tmp/.db.tavoshare"})
    std::remove(cache);
  WriteAccountFiles();
  const std::string failed = SetUsers(a.users);
  if (!failed.empty()) return failed;
  WriteFile(kGroupFile, "#$_@GID__INDEX@_$65538$\nusers:x:100:\nstaff:x:65536:nobody," + a.staff +
                            ",nobody\nteam:x:65537:nobody," + a.team + ",nobody\n");
  WriteFile(kGroupDescFile, "staff:the staff\nteam:the team\n");
  const auto list = [](const std::string &l) { return "nobody," + (l.empty() ? "" : l + ",") + "nobody"; };
  WriteFile(kSmbConfFile,
            "[global]\n\tworkgroup = CORP\n\tsecurity = user\n"
            "[docs]\n\tinvalid users=" +
                list(a.docs_invalid) +
                "\n\tcomment=\"Documents\"\n"
                "\tpath=/volume1/docs\n\tguest ok=no\n\tbrowseable=yes\n"
                "\tread list=" +
                list(a.docs_read) + "\n\twrite list=" + list(a.docs_write) +
                "\n\twriteable=no\n"
                "[media]\n\tinvalid users=" +
                list(a.media_invalid) +
                "\n\tcomment=\"Media\"\n"
                "\tpath=/volume1/media\n\tguest ok=no\n\tbrowseable=yes\n"
                "\tread list=" +
                list(a.media_read) + "\n\twrite list=" + list(a.media_write) + "\n\twriteable=no\n");
  return "";
}

// The members of group in /etc/group, "nobody" left out, joined by ','.
inline std::string GroupMembers(const std::string &group) {
  for (const std::string &line : SplitLines(ReadFile(kGroupFile))) {
    const std::vector<std::string> f = Fields(line);
    if (f.size() != 4 || f[0] != group) continue;
    std::string out;
    for (const std::string &m : Fields(f[3], ','))
      if (!m.empty() && m != "nobody") out += (out.empty() ? "" : ",") + m;
    return out;
  }
  return "(no group " + group + ")";
}

// The value of key in section share of smb.conf (blanks around '=' and the
// line's leading tab dropped); for lists, "nobody" entries left out.
inline std::string ShareValue(const std::string &share, const std::string &key) {
  bool in = false;
  for (const std::string &raw : SplitLines(ReadFile(kSmbConfFile))) {
    std::string line = raw;
    while (!line.empty() && (line[0] == ' ' || line[0] == '\t')) line.erase(0, 1);
    if (!line.empty() && line[0] == '[') {
      in = line == "[" + share + "]";
      continue;
    }
    const std::size_t eq = line.find('=');
    if (!in || eq == std::string::npos) continue;
    std::string k = line.substr(0, eq), v = line.substr(eq + 1);
    while (!k.empty() && k.back() == ' ') k.pop_back();
    while (!v.empty() && v[0] == ' ') v.erase(0, 1);
    if (k != key) continue;
    if (key.find("list") == std::string::npos && key.find("users") == std::string::npos) return v;
    std::string out;
    for (const std::string &m : Fields(v, ','))
      if (!m.empty() && m != "nobody") out += (out.empty() ? "" : ",") + m;
    return out;
  }
  return "(no " + key + " in " + share + ")";
}

}  // namespace tavo::testing

#endif

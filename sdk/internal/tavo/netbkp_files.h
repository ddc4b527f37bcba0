// What the network-backup operations share: the rsync files and start
// script, the checks of names and secrets before they are written into a
// file, and the secrets file's fixed mode and owner.
#ifndef TAVO_INTERNAL_NETBKP_FILES_H
#define TAVO_INTERNAL_NETBKP_FILES_H

#include <sys/types.h>

#include <string>
#include <string_view>

#include "tavo/replace_file.h"
#include "tavosdk/base.h"

namespace tavo::netbkp {

inline constexpr char kConf[] = "/etc/rsyncd.conf";
inline constexpr char kSecrets[] = "/etc/rsyncd.secrets";
inline constexpr char kScript[] = "/usr/tavo/etc/rc.d/S84rsyncd.sh";
inline constexpr mode_t kSecretsMode = 0640;
inline constexpr uid_t kSecretsOwner = 0;
inline constexpr gid_t kSecretsGroup = 25;

// Whether name may be written into the rsync files: not empty, no line
// break, no ":" (the end of a secrets line's name) and no "," (the auth
// users separator). A name holding "defaultfs" is refused too: the line
// library traces every line it sets under such a pattern to the system log,
// which would print the name's secrets line. So is a name that the auth
// users line would read back as another: one with a space or tab at either
// end, or enclosed in a pair of double quotes (the list's names are
// trimmed and unquoted when the line is read), which could never be found
// there again.
[[nodiscard]] inline bool NameOk(const char *name) {
  if (name == nullptr || *name == '\0') return false;
  const std::string_view n(name);
  if (n.find_first_of("\r\n:,") != std::string_view::npos || n.find("defaultfs") != std::string_view::npos)
    return false;
  const auto blank = [](char c) { return c == ' ' || c == '\t'; };
  if (blank(n.front()) || blank(n.back())) return false;
  return !(n.size() > 1 && n.front() == '"' && n.back() == '"');
}

// Whether secret may be written into a secrets line: no line break.
[[nodiscard]] inline bool SecretOk(const char *secret) {
  return secret != nullptr && std::string_view(secret).find_first_of("\r\n") == std::string_view::npos;
}

// The start of name's secrets line: the whole name and ":" (a name holds no
// ":", so a line beginning with it belongs to that name alone).
[[nodiscard]] inline std::string LinePrefix(const char *name) { return std::string(name) + ":"; }

// TAVONetBackupGetServerPasswd on the secrets file at secrets.
[[nodiscard]] int GetServerPasswdIn(const char *secrets, const char *name, char *out, int size);

// NetBackupSetAuthUser on the daemon's configuration at conf.
[[nodiscard]] int SetAuthUserIn(const char *conf, const char *oldname, const char *newname, int op);

// Gives the secrets file its mode, owner and group. False with errno set.
[[nodiscard]] inline bool SecureSecrets() {
  return SetModeOwner(kSecrets, kSecretsMode, kSecretsOwner, kSecretsGroup);
}

}  // namespace tavo::netbkp

#endif

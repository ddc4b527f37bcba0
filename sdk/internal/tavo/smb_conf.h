// The [global] settings of "/usr/tavo/etc/smb.conf" that the account
// databases ask about: how the unit authenticates and the name of its
// workgroup or realm.
#ifndef TAVO_INTERNAL_SMB_CONF_H
#define TAVO_INTERNAL_SMB_CONF_H

#include <string>

namespace tavo {

inline constexpr const char *kSmbConfPath = "/usr/tavo/etc/smb.conf";

struct SmbGlobal {
  std::string security;  // the "security" value as written ("user", "domain", "ads" ...)
  std::string name;      // "realm" when security is "ads", else "workgroup"
  bool domain = false;   // security is "domain" or "ads": a domain member
};

// Reads the [global] section into *out. 0, or -1 with the code in the error
// state (the section's read codes, ERR_NOT_FOUND for a missing "security",
// "realm" or "workgroup" key), each failure logged.
[[nodiscard]] int ReadSmbGlobal(SmbGlobal *out);

}  // namespace tavo

#endif

// What the user database's operations share: the cache's files and the text
// files, the store table and the description of the cache for the shared
// cache lifecycle, name upper-casing and the record reads and writes on the
// five stores.
#ifndef TAVO_INTERNAL_USER_DB_H
#define TAVO_INTERNAL_USER_DB_H

#include <fcntl.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "tavo/account_cache.h"
#include "tavosdk/account.h"
#include "tavosdk/bdb.h"
#include "tavosdk/unicode.h"

namespace tavo {

// The cache and the temporary cache a rebuild fills.
inline constexpr const char *kUserDbPrefix = "/tmp/.db.user";
inline constexpr const char *kUserDbTmpPrefix = "/tmp/.db.user.tmp";

// The text files.
inline constexpr const char *kPasswdPath = "/etc/passwd";
inline constexpr const char *kShadowPath = "/etc/shadow";
inline constexpr const char *kMailPath = "/etc/mail";
inline constexpr const char *kSmbPasswdPath = "/usr/tavo/etc/private/smbpasswd";
inline constexpr const char *kCurUidPath = "/etc/curUID.conf";
inline constexpr const char *kMailHeader = "# record user email";

// The five stores in the order their files are opened and renamed (".uid":
// several users may share a uid; ".shadow" and ".smb" hold password
// hashes: mode 0600).
using UserStore = CacheStore<TAVOUSERDB>;
inline constexpr UserStore kUserStores[] = {
    {".name", &TAVOUSERDB::pPWDName, false, false},    {".mail", &TAVOUSERDB::pPWDMail, false, false},
    {".shadow", &TAVOUSERDB::pPWDShadow, false, true}, {".smb", &TAVOUSERDB::pPWDSMB, false, true},
    {".uid", &TAVOUSERDB::pPWDUID, true, false},
};

// The stores whose marks are read, and those stamped with a text file's
// modification time, in the order a check compares them.
inline constexpr TAVOBDB *TAVOUSERDB::*const kUserMarked[] = {
    &TAVOUSERDB::pPWDName, &TAVOUSERDB::pPWDMail, &TAVOUSERDB::pPWDShadow,
    &TAVOUSERDB::pPWDSMB,  &TAVOUSERDB::pPWDUID,
};
inline constexpr CacheStamp<TAVOUSERDB> kUserStamps[] = {
    {kPasswdPath, &TAVOUSERDB::pPWDName},
    {kMailPath, &TAVOUSERDB::pPWDMail},
    {kShadowPath, &TAVOUSERDB::pPWDShadow},
    {kSmbPasswdPath, &TAVOUSERDB::pPWDSMB},
};

// The user cache for the shared cache lifecycle.
inline constexpr CacheKind<TAVOUSERDB> kUserCache{
    "User",
    kUserDbPrefix,
    kUserDbTmpPrefix,
    kUserStores,
    kUserMarked,
    kUserStamps,
    &TAVOUserDBOpenFile,
    &TAVOUserDBClose,
    &TAVOUserDBBuild,
    &TAVOUserDBCheckAndRebuild,
    &TAVOUserDBRebuild,
    &kUserDumpMark,
};

// Room for an upper-cased name (the stores' key buffer).
inline constexpr int kUpperNameSize = 492;

// A domain user's name holds a backslash.
[[nodiscard]] inline bool IsDomainName(std::string_view name) {
  return name.find('\\') != std::string_view::npos;
}

// Upper-cases name into out (at most size bytes with the terminator).
// False when TLIBUnicodeUTF8StrUpper fails (its code stays in the error
// state) or the result does not fit (ERR_BUFFER_TOO_SMALL, recorded for
// module and line). Call it through TAVO_UPPER_NAME.
[[nodiscard]] inline bool UpperNameAt(const char *module, int line, const char *name, std::string &out,
                                      int size) {
  std::string buf(static_cast<std::size_t>(size), '\0');
  const int len = TLIBUnicodeUTF8StrUpper(name, buf.data(), size);
  if (len < 0) return false;
  if (len >= size) {
    TLIBErrSet(ERR_BUFFER_TOO_SMALL, module, line);
    return false;
  }
  out.assign(buf.c_str());
  return true;
}

// Whether name may name a local account: 1 to max_chars characters of
// letters, digits, non-ASCII characters, ' ', '-', '.' and '_', not
// starting with ' ' or '-' nor ending with ' '.
[[nodiscard]] inline bool AccountNameIsValid(const char *name, int max_chars) {
  if (name == nullptr || *name == '\0') return false;
  const int chars = TLIBUnicodeUTF8StrCountChar(name);
  if (chars < 0 || chars > max_chars) return false;
  const std::string_view text(name);
  if (text.front() == ' ' || text.front() == '-' || text.back() == ' ') return false;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    const bool allowed = byte >= 0x80 || (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
                         (byte >= '0' && byte <= '9') || byte == ' ' || byte == '-' || byte == '.' ||
                         byte == '_';
    if (!allowed) return false;
  }
  return true;
}

}  // namespace tavo

// tavo::UpperNameAt with the calling module and line.
#define TAVO_UPPER_NAME(name, out, size) tavo::UpperNameAt(TAVO_MODULE, __LINE__, (name), (out), (size))

namespace tavo {

// Reads the record under key (the key's bytes and its NUL) into value,
// without the stored NUL. 0, or -1 with the store's code (ERR_NOT_FOUND
// for an absent key).
[[nodiscard]] inline int GetRecord(TAVOBDB *db, std::string_view key, std::string &value) {
  std::string k(key);
  void *buf = nullptr;
  uint32_t cap = 0;
  if (TAVOBDbGet(db, k.c_str(), static_cast<uint32_t>(k.size() + 1), &buf, &cap) < 0) return -1;
  const char *text = static_cast<const char *>(buf);
  std::size_t len = text == nullptr ? 0 : strnlen(text, cap);
  value.assign(text == nullptr ? "" : text, len);
  std::free(buf);
  return 0;
}

// Stores value under key, both with their NUL. 0, or -1 with the store's code.
[[nodiscard]] inline int SetRecord(TAVOBDB *db, std::string_view key, std::string_view value) {
  std::string k(key);
  std::string v(value);
  return TAVOBDbSet(db, k.c_str(), static_cast<uint32_t>(k.size() + 1), v.c_str(),
                    static_cast<uint32_t>(v.size() + 1));
}

// Removes the records under key (with its NUL). 0, or -1 with the store's code.
[[nodiscard]] inline int DeleteRecord(TAVOBDB *db, std::string_view key) {
  std::string k(key);
  return TAVOBDbDelete(db, k.c_str(), static_cast<uint32_t>(k.size() + 1));
}

// The ".uid" key of uid: "%06d".
[[nodiscard]] inline std::string UidKey(int32_t uid) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%06d", uid);
  return buf;
}

}  // namespace tavo

#endif

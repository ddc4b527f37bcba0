// Splitting a stored /etc/passwd or /etc/shadow line into a user block.
#define TAVO_MODULE "user_db_unpack"
#include "tavo/error.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tavo/user_record.h"
#include "tavosdk/account.h"

namespace {

constexpr std::size_t kPasswdFields = 7;  // name:x:uid:gid:description:home:shell
constexpr std::size_t kShadowFields = 9;  // name:password:change:min:max:warn:inactive:expiry:

}  // namespace

// Rebuilds *puser from a passwd line. The uid and gid must parse as 32-bit integers. The password
// field f[1] is not read: the password is stored empty and the expiry as 0. Returns what
// TAVOUserAlloc returns, or -1.
extern "C" int TAVOUserDBUnpack(const char *line, TAVOUSER **puser) {
  if (line == nullptr || puser == nullptr) {
    TAVO_ERR(ERR_BAD_PARAMETER);
    return -1;
  }
  // Copied first: line may lie inside the block that is rebuilt.
  const std::string copy(line);
  const std::vector<std::string_view> f = tavo::SplitFields(copy);
  if (f.size() != kPasswdFields) {
    TAVO_ERR(ERR_BAD_FORMAT);
    return -1;
  }
  if (f[0].empty()) {
    TAVO_ERR(ERR_USER_RECORD_INVALID);
    return -1;
  }
  int32_t uid = 0;
  int32_t gid = 0;
  if (!tavo::ParseInt32(f[2], &uid) || !tavo::ParseInt32(f[3], &gid)) {
    TAVO_ERR(ERR_BAD_FORMAT);
    return -1;
  }
  // The views point into copy, so each field is copied into its own string to get the
  // NUL-terminated text that TAVOUserAlloc needs.
  const std::string name(f[0]), gecos(f[4]), home(f[5]), shell(f[6]);
  return TAVOUserAlloc(puser, name.c_str(), "", uid, gid, gecos.c_str(), home.c_str(), shell.c_str(), 0, "");
}

// Rebuilds *puser from a shadow line, keeping only name, password and expiry. The uid and gid are
// set to -1 and the other strings are left empty. The fields between the password and the expiry,
// and the last field, are counted but not read.
extern "C" int TAVOUserDBShadowUnpack(const char *line, TAVOUSER **puser) {
  if (line == nullptr || puser == nullptr) {
    TAVO_ERR(ERR_BAD_PARAMETER);
    return -1;
  }
  const std::string copy(line);
  const std::vector<std::string_view> f = tavo::SplitFields(copy);
  if (f.size() != kShadowFields) {
    TAVO_ERR(ERR_BAD_FORMAT);
    return -1;
  }
  if (f[0].empty()) {
    TAVO_ERR(ERR_USER_RECORD_INVALID);
    return -1;
  }
  // A non-empty expiry that does not parse, such as "abc", fails the whole line with
  // ERR_BAD_FORMAT.
  int32_t expire = 0;  // an empty expiry field: none
  if (!f[7].empty() && !tavo::ParseInt32(f[7], &expire)) {
    TAVO_ERR(ERR_BAD_FORMAT);
    return -1;
  }
  const std::string name(f[0]), passwd(f[1]);
  return TAVOUserAlloc(puser, name.c_str(), passwd.c_str(), -1, -1, "", "", "", expire, "");
}

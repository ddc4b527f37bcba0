// MD5-crypt strings for the shadow file, with a reused or a fresh salt.
#include <crypt.h>
#include <sys/random.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <string_view>

#include "tavosdk/hash.h"

#define TAVO_MODULE "user_db_set"
#include "tavo/error.h"

namespace {

constexpr std::size_t kSettingSize = 32;  // the setting, cut to 31 bytes
constexpr std::string_view kScheme = "$1$";
constexpr std::size_t kFreshSaltChars = 8;

// Appends text to setting (holding used bytes), cutting at 31 bytes.
void Append(char (&setting)[kSettingSize], std::size_t *used, std::string_view text) {
  const std::size_t room = kSettingSize - 1 - *used;
  const std::size_t n = text.size() < room ? text.size() : room;
  std::memcpy(setting + *used, text.data(), n);
  *used += n;
  setting[*used] = '\0';
}

// kFreshSaltChars salt characters from the system's random source. Every
// byte value is equally likely and 256 is a multiple of 64, so every salt
// character is too.
[[nodiscard]] bool FreshSalt(char (&salt)[kFreshSaltChars]) {
  unsigned char bytes[kFreshSaltChars];
  std::size_t got = 0;
  while (got < sizeof bytes) {
    ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    got += static_cast<std::size_t>(n);
  }
  for (std::size_t i = 0; i < kFreshSaltChars; ++i) salt[i] = TAVOSaltChar(bytes[i]);
  return true;
}

}  // namespace

extern "C" const char *SzSDKIWrapMD5Encrypt(const char *plain, const char *salt_source) {
  if (plain == nullptr || salt_source == nullptr) {
    TAVO_ERR(ERR_BAD_PARAMETER);
    return nullptr;
  }
  char setting[kSettingSize] = {};
  std::size_t used = 0;
  if (*salt_source != '\0' && TAVOUserIsPasswdMD5Encrypt(salt_source) == 1) {
    // A stored string: from its scheme on, so its salt is reused.
    Append(setting, &used, std::strstr(salt_source, kScheme.data()));
  } else if (*salt_source != '\0') {
    Append(setting, &used, kScheme);
    Append(setting, &used, salt_source);
  } else {
    char salt[kFreshSaltChars];
    if (!FreshSalt(salt)) {
      TAVO_ERR(ERR_FAILED);
      return nullptr;
    }
    Append(setting, &used, kScheme);
    Append(setting, &used, std::string_view(salt, sizeof salt));
  }
  // crypt gives null or a failure token beginning with "*" for a setting or
  // a password it refuses.
  const char *result = crypt(plain, setting);
  if (result == nullptr || result[0] == '*') {
    TAVO_ERR(ERR_FAILED);
    return nullptr;
  }
  return result;
}

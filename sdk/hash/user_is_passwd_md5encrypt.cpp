// Whether a text is an MD5-crypt string.
#include <cstring>

#include "tavosdk/hash.h"

// Returns 1 when text holds "$1$" with more than twelve bytes from there on, else 0, null
// included.
#define TAVO_MODULE "user_is_passwd_md5encrypt"
#include "tavo/error.h"

extern "C" int TAVOUserIsPasswdMD5Encrypt(const char *text) {
  if (text == nullptr) {
    TAVO_ERR(ERR_BAD_PARAMETER);
    return 0;
  }
  const char *scheme = std::strstr(text, "$1$");
  // The count starts at "$": "$1$abcdefgh$" is exactly 12 bytes, so at least one byte must follow
  // it.
  return scheme != nullptr && std::strlen(scheme) > 12 ? 1 : 0;
}

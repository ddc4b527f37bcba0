// Helpers shared by the password-hash test programs.
#ifndef TESTS_SDK_HASH_HASH_TEST_SUPPORT_H
#define TESTS_SDK_HASH_HASH_TEST_SUPPORT_H

#include <cstdio>
#include <string>

#include "tavosdk/hash.h"

namespace tavo::testing {

// The NT hash of password as hex digits, or "failed".
inline std::string NtHex(const std::string &password) {
  char hex[TAVO_HASH_HEX_SIZE];
  return UserDBNtHashHex(password.c_str(), hex) == 0 ? std::string(hex) : std::string("failed");
}

// The LM hash of password as hex digits, or "failed".
inline std::string LmHex(const std::string &password) {
  char hex[TAVO_HASH_HEX_SIZE];
  return UserDBLmHashHex(password.c_str(), hex) == 0 ? std::string(hex) : std::string("failed");
}

// SzSDKIWrapMD5Encrypt's result copied out of crypt's static area, or
// "null".
inline std::string Md5Encrypt(const char *plain, const char *salt_source) {
  const char *s = SzSDKIWrapMD5Encrypt(plain, salt_source);
  return s != nullptr ? std::string(s) : std::string("null");
}

}  // namespace tavo::testing

#endif

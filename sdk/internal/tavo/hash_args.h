// The argument check shared by the hashes that write into a caller's buffer.
#ifndef TAVO_INTERNAL_HASH_ARGS_H
#define TAVO_INTERNAL_HASH_ARGS_H

#include "tavosdk/base.h"
#include "tavosdk/hash.h"

namespace tavo {

// Whether password and out are given and out holds a hash (size bytes).
// Otherwise records ERR_BAD_PARAMETER or ERR_BUFFER_TOO_SMALL with module
// and line.
[[nodiscard]] inline bool HashArgsOk(const char *password, const unsigned char *out, int size,
                                     const char *module, int line) {
  if (password == nullptr || out == nullptr) {
    TLIBErrSet(ERR_BAD_PARAMETER, module, line);
    return false;
  }
  if (size < TAVO_HASH_SIZE) {
    TLIBErrSet(ERR_BUFFER_TOO_SMALL, module, line);
    return false;
  }
  return true;
}

}  // namespace tavo

// HashArgsOk recording this source file's module and the caller's line.
#define TAVO_HASH_ARGS_OK(password, out, size) \
  tavo::HashArgsOk((password), (out), (size), TAVO_MODULE, __LINE__)

#endif

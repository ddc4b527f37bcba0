// The error code the account caches record when a text file's modification
// time cannot be read.
#ifndef TAVO_INTERNAL_STAT_ERROR_H
#define TAVO_INTERNAL_STAT_ERROR_H

#include <cerrno>

#include "tavosdk/base.h"

namespace tavo {

// The code of a failed stat: ERR_NO_SUCH_FILE, ERR_OUT_OF_MEMORY,
// ERR_ACCESS_DENIED or ERR_STAT_FAILED.
[[nodiscard]] inline int StatErrorCode(int err) {
  switch (err) {
    case ENOENT:
      return ERR_NO_SUCH_FILE;
    case ENOMEM:
      return ERR_OUT_OF_MEMORY;
    case EACCES:
      return ERR_ACCESS_DENIED;
    default:
      return ERR_STAT_FAILED;
  }
}

}  // namespace tavo

#endif

// Reading one key of a key/value settings file.
#include <cstring>

#include "tavosdk/base.h"
#include "tavosdk/conffile.h"
#include "updater/read_key.h"

namespace updt {

bool ReadKey(const char *path, const char *key, char *buf, std::size_t size, TooLongValue too_long) {
  // buf is zeroed first, so a value shorter than size is always terminated.
  std::memset(buf, 0, size);
  int need = TLIBFileGetKeyValue(path, key, buf, static_cast<int>(size), 0);
  // Only a positive result from the library counts as found; zero and negative results fail unless
  // the case below applies.
  if (need > 0) return true;
  // With kEmpty, a value too large for buf is read as an empty value and still succeeds.
  if (need < 0 && too_long == TooLongValue::kEmpty && TLIBErrGet() == ERR_BUFFER_TOO_SMALL) {
    std::memset(buf, 0, size);
    return true;
  }
  return false;
}

}  // namespace updt

// Whether a name is in an account cache's name store, and its stored name.
#define TAVO_MODULE "account_cache_name_exists"
#include "tavo/error.h"

#include <cstring>
#include <string>

#include "tavo/account_cache.h"
#include "tavo/user_db.h"

namespace tavo {

int CacheNameExists(TAVOBDB *names, const char *upper_name, int len, char *out, int out_size, int not_found) {
  if (names == nullptr || upper_name == nullptr || len <= 0 || (out != nullptr && out_size <= 0)) {
    TAVO_ERR(ERR_BAD_PARAMETER);
    return 0;
  }
  // The name is the first len bytes (a terminator counted in len ends it).
  const std::string name(upper_name, strnlen(upper_name, static_cast<std::size_t>(len)));
  std::string line;
  if (GetRecord(names, name, line) < 0) {
    if (TLIBErrGet() == ERR_NOT_FOUND) TAVO_ERR(not_found);
    return 0;
  }
  if (out == nullptr) return 1;
  const std::size_t colon = line.find(':');
  if (colon == std::string::npos) {
    TAVO_ERR(ERR_BAD_FORMAT);
    return 0;
  }
  if (colon >= static_cast<std::size_t>(out_size)) {
    TAVO_ERR(ERR_BUFFER_TOO_SMALL);
    return 0;
  }
  std::memcpy(out, line.data(), colon);
  out[colon] = '\0';
  return 1;
}

}  // namespace tavo

// Splitting a "key = value" line into its trimmed key and value.
#include <cstdlib>
#include <cstring>

#include "tavo/owners.h"
#include "tavosdk/strutil.h"

#define TAVO_MODULE "string_sep_pair"
#include "tavo/error.h"

extern "C" int TLIBStrSepPair(const char *line, TLIBSZLIST **plist) {
  if (line == nullptr || plist == nullptr || *plist == nullptr) {
    TAVO_ERR(ERR_BAD_PARAMETER);
    return -1;
  }
  tavo::MallocPtr<char> copy = tavo::OwnMalloc(strdup(line));
  if (!copy) {
    TAVO_ERR(ERR_OUT_OF_MEMORY);
    return -1;
  }
  char *key = copy.get();
  char *equals = std::strchr(key, '=');
  if (equals != nullptr) *equals = '\0';
  if (TLIBStrTrimSpace(key, nullptr) <= 0) {
    TAVO_ERR(ERR_BAD_PARAMETER);
    return -1;
  }
  if (TLIBSzListPush(plist, key) < 0) return -1;
  if (equals == nullptr) {
    TAVO_ERR(ERR_BAD_PARAMETER);  // a key without a value
    return -1;
  }
  char *value = equals + 1;
  (void)TLIBStrTrimSpace(value, nullptr);  // cannot fail: value is not null
  return TLIBSzListPush(plist, value) < 0 ? -1 : 0;
}

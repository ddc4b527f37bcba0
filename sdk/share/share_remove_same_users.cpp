// A comma-separated user list without empty items and repeats, rewritten
// in place (in the order of a string hash's slots).
#define TAVO_MODULE "share_remove_same_users"
#include "tavo/error.h"

#include <cstring>
#include <new>
#include <string>
#include <string_view>

#include "tavo/syslog.h"
#include "tavosdk/share.h"
#include "tavosdk/szlist.h"

namespace {

int RemoveSame(char *list) {
  TLIBSZHASH *hash = TLIBSzHashAlloc(1024);
  if (hash == nullptr) return -1;
  TLIBSZLIST *keys = nullptr;
  struct Release {
    TLIBSZHASH **hash;
    TLIBSZLIST **keys;
    ~Release() {
      TLIBSzHashFree(*hash);
      TLIBSzListFree(*keys);
    }
  } release{&hash, &keys};
  const std::string text(list);
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find(',', start);
    if (end == std::string::npos) end = text.size();
    if (end > start) {
      const std::string item = text.substr(start, end - start);
      if (TLIBSzHashSetValue(&hash, item.c_str(), "") < 0) return -1;
    }
    start = end + 1;
  }
  keys = PtlTLIBSzListAlloc(512);
  if (keys == nullptr) return -1;
  const int count = TLIBSzHashEnumKey(hash, &keys);
  if (count < 0) return -1;
  std::string joined;
  for (int i = 0; i < count; ++i) {
    if (i > 0) joined += ',';
    joined += SzTLIBSzListGet(keys, i);
  }
  // Never longer than the input: every kept item was in it once at least.
  std::memcpy(list, joined.c_str(), joined.size() + 1);
  return 1;
}

}  // namespace

extern "C" int RemoveSameUsers(char *list) {
  if (list == nullptr) {
    tavo::SysLog(LOG_ERR, "%s:%d szUserList is NULL!!\n", TAVO_MODULE, __LINE__);
    TAVO_ERR(ERR_BAD_PARAMETER);
    return -1;
  }
  if (*list == '\0') return 0;
  try {
    return RemoveSame(list);
  } catch (const std::bad_alloc &) {
    TAVO_ERR(ERR_OUT_OF_MEMORY);
    return -1;
  }
}

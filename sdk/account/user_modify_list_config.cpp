// Carrying user renames into one comma-separated list of user and group
// names.
#define TAVO_MODULE "user_modify_list_config"
#include "tavo/error.h"

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "tavo/syslog.h"
#include "tavo/user_db.h"
#include "tavo/user_record.h"
#include "tavosdk/account.h"
#include "tavosdk/base.h"
#include "tavosdk/szlist.h"

namespace {

constexpr int kEntryUpperSize = 493;

}  // namespace

extern "C" int TAVOUserModifyListConfig(const char *list, char **pout, int *pcap, const TLIBSZHASH *map) {
  if (list == nullptr || pout == nullptr || pcap == nullptr || map == nullptr) {
    TAVO_ERR(ERR_BAD_PARAMETER);
    return -1;
  }
  const auto unchanged = [&]() {
    *pout = const_cast<char *>(list);
    *pcap = static_cast<int>(std::strlen(list) + 1);
    return 0;
  };
  if (*list == '\0') return unchanged();

  std::vector<std::string> entries;
  bool replaced = false;
  for (const std::string_view field : tavo::SplitFields(list, ',')) {
    std::string entry(field);
    if (!entry.empty()) {
      // A group entry keeps its '@' in the lookup and so never matches a
      // user's name.
      std::string upper;
      if (!TAVO_UPPER_NAME(entry.c_str(), upper, kEntryUpperSize)) {
        tavo::SysLog(LOG_ERR, "%s:%d TLIBUnicodeUTF8StrUpper failed [%s]", TAVO_MODULE, __LINE__,
                     entry.c_str());
        return -1;
      }
      const char *renamed = SzTLIBSzHashGetValue(map, upper.c_str());
      if (renamed != nullptr) {
        entry = renamed;
        replaced = true;
      }
    }
    entries.push_back(std::move(entry));
  }
  if (!replaced) return unchanged();

  std::string joined;
  for (const std::string &entry : entries) {
    if (entry.empty()) continue;
    if (!joined.empty()) joined += ',';
    joined += entry;
  }
  // The caller's buffer is grown unless it is the list itself (the answer
  // of an earlier call that changed nothing).
  if (*pout == list) {
    *pout = nullptr;
    *pcap = 0;
  }
  void *buf = *pout;
  int cap = *pcap;
  if (TAVOCheckAndRealloc(&buf, &cap, static_cast<int>(joined.size() + 1)) < 0) {
    *pout = static_cast<char *>(buf);
    *pcap = cap;
    tavo::SysLog(LOG_ERR, "%s:%d TAVOCheckAndRealloc() failed. tavoerr=0x%04X", TAVO_MODULE, __LINE__,
                 TLIBErrGet());
    return -1;
  }
  std::memcpy(buf, joined.c_str(), joined.size() + 1);
  *pout = static_cast<char *>(buf);
  *pcap = cap;
  return 1;
}

// Formatting the stored line of a group from its POSIX group record.
#define TAVO_MODULE "group_db_pack"
#include "tavo/error.h"

#include <climits>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "tavo/group_db.h"
#include "tavo/syslog.h"

namespace {

int Pack(const struct group *grp, char **pbuf, int *pcap) {
  if (grp->gr_name == nullptr || grp->gr_name[0] == '\0') {
    TAVO_ERR(ERR_GROUP_NAME_EMPTY);
    return -1;
  }
  // A name or member with a line break, ':' or ',' would add a line, a
  // field or a list entry to /etc/group.
  if (!tavo::FieldIsSafe(grp->gr_name, ":,")) {
    TAVO_ERR(ERR_BAD_PARAMETER);
    return -1;
  }
  std::vector<const char *> members;
  if (grp->gr_mem != nullptr) {
    for (char **m = grp->gr_mem; *m != nullptr; ++m) {
      // Members are held to the same rule as the name, so that none can add a field or a list
      // entry.
      if (!tavo::FieldIsSafe(*m, ":,")) {
        TAVO_ERR(ERR_BAD_PARAMETER);
        return -1;
      }
      members.push_back(*m);
    }
  }
  // TAVOUserGetValidUserList takes a list that ends with a null pointer.
  members.push_back(nullptr);
  char *valid = nullptr;
  int valid_cap = 0;
  const int listed = TAVOUserGetValidUserList(members.data(), &valid, &valid_cap);
  // own_valid frees the cleaned list on every return.
  const tavo::MallocPtr<char> own_valid = tavo::OwnMalloc(valid);
  if (listed < 0) {
    tavo::SysLog(LOG_ERR, "%s:%d TAVOUserGetValidUserList() failed! tavoerr=0x%04X", TAVO_MODULE, __LINE__,
                 static_cast<unsigned>(TLIBErrGet()));
    return -1;
  }
  const std::string list = valid == nullptr ? std::string() : std::string(valid);
  const auto gid = static_cast<int32_t>(grp->gr_gid);
  std::string line = std::string(grp->gr_name) + ":x:" + std::to_string(gid) + ":";
  // A gid above 65535 has its list wrapped in "nobody" entries. Example: gid 70000 with member
  // "ann" gives "nobody,ann,nobody", and with no members it gives "nobody,nobody". TAVOGroupAlloc2
  // drops "nobody" from the member lists it is given.
  if (gid > 65535) {
    line += list.empty() ? "nobody,nobody" : "nobody," + list + ",nobody";
  } else {
    line += list;
  }
  // The check keeps both the int cast and the added NUL byte in range.
  if (line.size() >= INT_MAX) {
    TAVO_ERR(ERR_BAD_PARAMETER);
    return -1;
  }
  void *block = *pbuf;
  int cap = *pcap;
  const int grown = TAVOCheckAndRealloc(&block, &cap, static_cast<int>(line.size() + 1));
  *pbuf = static_cast<char *>(block);
  *pcap = cap;
  if (grown < 0) {
    tavo::SysLog(LOG_ERR, "%s:%d TAVOCheckAndRealloc() failed! tavoerr=0x%04X", TAVO_MODULE, __LINE__,
                 static_cast<unsigned>(TLIBErrGet()));
    return -1;
  }
  std::memcpy(*pbuf, line.c_str(), line.size() + 1);
  // The returned length counts the closing NUL.
  return static_cast<int>(line.size() + 1);
}

}  // namespace

extern "C" int TAVOGroupDBPackFromUnix(const struct group *grp, char **pbuf, int *pcap) {
  if (grp == nullptr || pbuf == nullptr || pcap == nullptr) {
    TAVO_ERR(ERR_BAD_PARAMETER);
    return -1;
  }
  try {
    return Pack(grp, pbuf, pcap);
  } catch (const std::bad_alloc &) {
    TAVO_ERR(ERR_OUT_OF_MEMORY);
    return -1;
  }
}

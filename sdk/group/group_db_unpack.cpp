// Splitting a stored group line into a group block.
#define TAVO_MODULE "group_db_unpack"
#include "tavo/error.h"

#include <new>
#include <string>
#include <vector>

#include "tavo/group_db.h"
#include "tavo/syslog.h"
#include "tavo/user_record.h"

namespace {

// Turns one stored group line into a newly allocated group block. Unpack requires exactly four
// fields and a non-empty name, takes the gid from the third field and the members from the
// comma-separated fourth, and passes all three to TAVOGroupAlloc2. The second field is never read.
// TAVOGroupDBUnpack is the C entry point: it refuses null arguments and turns an allocation
// failure thrown inside into ERR_OUT_OF_MEMORY and -1.
int Unpack(const char *line, TAVOGROUP **pgroup) {
  const std::vector<std::string_view> fields = tavo::SplitFields(line);
  if (fields.size() != 4) {
    TAVO_ERR(ERR_BAD_FORMAT);
    return -1;
  }
  if (fields[0].empty()) {
    TAVO_ERR(ERR_GROUP_NAME_EMPTY);
    return -1;
  }
  int32_t gid = 0;
  // A gid field that is no number reads as 0, as the text files always did.
  if (!tavo::ParseInt32(fields[2], &gid))
    gid = static_cast<int32_t>(std::strtol(std::string(fields[2]).c_str(), nullptr, 10));
  // An empty fourth field is not split, so the group gets no members.
  std::vector<std::string> members;
  if (!fields[3].empty()) {
    for (std::string_view m : tavo::SplitFields(fields[3], ',')) members.emplace_back(m);
  }
  // members owns the strings, so these pointers stay valid through TAVOGroupAlloc2. For
  // "alice,bob", array is {"alice", "bob", nullptr}.
  std::vector<const char *> array;
  for (const std::string &m : members) array.push_back(m.c_str());
  array.push_back(nullptr);
  const std::string name(fields[0]);
  if (TAVOGroupAlloc2(pgroup, name.c_str(), gid, array.data()) < 0) {
    tavo::SysLog(LOG_ERR, "%s:%d TAVOGroupAlloc2 failed. tavoerr=0x%04X", TAVO_MODULE, __LINE__,
                 static_cast<unsigned>(TLIBErrGet()));
    return -1;
  }
  return 0;
}

}  // namespace

extern "C" int TAVOGroupDBUnpack(const char *line, TAVOGROUP **pgroup) {
  if (line == nullptr || pgroup == nullptr) {
    TAVO_ERR(ERR_BAD_PARAMETER);
    return -1;
  }
  try {
    return Unpack(line, pgroup);
  } catch (const std::bad_alloc &) {
    TAVO_ERR(ERR_OUT_OF_MEMORY);
    return -1;
  }
}

// A share block from one section of smb.conf: its settings, its three user
// lists cleaned through the user and group databases, and its type.
#define TAVO_MODULE "share_alloc_from_conf"
#include "tavo/error.h"

#include <strings.h>

#include <cerrno>
#include <cstdlib>
#include <new>
#include <string>
#include <string_view>

#include "tavo/owners.h"
#include "tavo/share_db.h"
#include "tavo/syslog.h"
#include "tavo/user_record.h"

namespace {

// The group of all users, named in a list.
bool HoldsAllUsers(std::string_view list) {
  // An entry counts only when it is exactly six bytes and equal to "@users" without regard to
  // case, so "@USERS" matches but "@users2" does not.
  for (std::string_view entry : tavo::SplitFields(list, ',')) {
    if (entry.size() == 6 && ::strncasecmp(entry.data(), "@users", 6) == 0) return true;
  }
  return false;
}

const char *ValueOr(const char *value, const char *absent) { return value == nullptr ? absent : value; }

}  // namespace

namespace tavo {

TAVOSHARE *ShareFromSection(const char *section, const TLIBSZHASH *hash, TAVOUSERDB *user_db,
                            TAVOGROUPDB *group_db) {
  // The order of the keys ties each index to kListTypes below and to the three list fields of the
  // template.
  const char *keys[] = {"invalid users", "write list", "read list"};
  std::string lists[3];
  for (int i = 0; i < 3; ++i) {
    const char *raw = SzTLIBSzHashGetValue(hash, keys[i]);
    // An absent or empty setting leaves its list as the empty string.
    if (raw == nullptr || *raw == '\0') continue;
    char *buf = nullptr;
    int cap = 0;
    // A list that cannot be cleaned is logged as a notice and left empty rather than failing the
    // share; buf is freed on both paths.
    if (TAVOUserGetValidUserList2(raw, &buf, &cap, group_db, user_db) < 0) {
      SysLog(LOG_NOTICE, "%s:%d TAVOUserGetValidUserList2 error. sz[%d]=[%s]", TAVO_MODULE, __LINE__, i, raw);
    } else {
      lists[i] = buf;
    }
    std::free(buf);
  }
  int type = 0;
  const int kListTypes[] = {TAVO_SHARE_NO_ACCESS, TAVO_SHARE_READ_WRITE, TAVO_SHARE_READ_ONLY};
  // The first list in key order naming all users decides the type: "@users" in both the write list
  // and the read list gives TAVO_SHARE_READ_WRITE, and in the invalid users list it gives
  // TAVO_SHARE_NO_ACCESS whatever the others hold.
  for (int i = 0; i < 3 && type == 0; ++i) {
    if (HoldsAllUsers(lists[i])) type = kListTypes[i];
  }
  if (type == 0) {
    const char *guest_ok = SzTLIBSzHashGetValue(hash, "guest ok");
    const char *writeable = SzTLIBSzHashGetValue(hash, "writeable");
    // A missing "guest ok" or "writeable" counts as a failed lookup, so the share falls back to
    // read-only with the pair logged.
    type = guest_ok == nullptr || writeable == nullptr ? -1 : TAVOShareFTypeGetFromConf(guest_ok, writeable);
    if (type < 0) {
      SysLog(LOG_ERR, "%s:%d errno=%d unknown error!! guest ok = %s, writeable = %s", TAVO_MODULE, __LINE__,
             errno, ValueOr(guest_ok, "NULL"), ValueOr(writeable, "NULL"));
      type = TAVO_SHARE_READ_ONLY;
    }
  }
  const char *browseable = SzTLIBSzHashGetValue(hash, "browseable");
  TAVOSHARE tmpl{};
  tmpl.szName = const_cast<char *>(section);
  tmpl.szComment = const_cast<char *>(SzTLIBSzHashGetValue(hash, "comment"));
  tmpl.szPath = const_cast<char *>(SzTLIBSzHashGetValue(hash, "path"));
  tmpl.szInvalidUsers = lists[0].data();
  tmpl.szWriteList = lists[1].data();
  tmpl.szReadList = lists[2].data();
  tmpl.fType = type;
  // Only the exact text "no" hides the share; "No", "false" or an absent key all give 1.
  tmpl.browseable = browseable != nullptr && std::string_view(browseable) == "no" ? 0 : 1;
  return TAVOShareAlloc(&tmpl);
}

}  // namespace tavo

extern "C" TAVOSHARE *ShareAllocFromConf(const char *section, const TLIBSZHASH *hash) {
  if (section == nullptr || hash == nullptr) {
    TAVO_ERR(ERR_BAD_PARAMETER);
    return nullptr;
  }
  try {
    // Both databases are opened for this one section; a whole-file build opens them once and
    // passes them to ShareFromSection directly.
    const tavo::UserDbPtr user_db(TAVOUserDBOpen());
    const tavo::GroupDbPtr group_db(TAVOGroupDBOpen());
    if (!user_db || !group_db) {
      TAVO_ERR(ERR_OPEN_FAILED);
      return nullptr;
    }
    return tavo::ShareFromSection(section, hash, user_db.get(), group_db.get());
  } catch (const std::bad_alloc &) {
    TAVO_ERR(ERR_OUT_OF_MEMORY);
    return nullptr;
  }
}

// The domain users that shares give write access to, directly or through a
// group.
#define TAVO_MODULE "user_push_duser_used"
#include "tavo/error.h"

#include <strings.h>

#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "tavo/syslog.h"
#include "tavo/user_db.h"
#include "tavo/user_ops.h"
#include "tavo/user_record.h"
#include "tavosdk/account.h"
#include "tavosdk/group.h"
#include "tavosdk/share.h"
#include "tavosdk/szlist.h"

namespace {

// Starting size of both the member list and the hash of names already pushed.
constexpr int kListSize = 512;
constexpr const char *kAllDomainUsers = "\\domain users";

struct ShareFreer {
  void operator()(TAVOSHARE *share) const { TAVOShareFree(share); }
};
struct ShareDbCloser {
  void operator()(TAVOSHAREDB *db) const { TAVOShareDBClose(db); }
};

// Whether a group name (after its '@') names every user of the domain.
bool AllDomainUsers(std::string_view group) {
  // Every position is tried, ignoring case, so the text may follow a domain prefix. In
  // "CORP\Domain Users" the 13 characters match at offset 4.
  const std::size_t n = std::strlen(kAllDomainUsers);
  for (std::size_t i = 0; i + n <= group.size(); ++i) {
    if (strncasecmp(group.data() + i, kAllDomainUsers, n) == 0) return true;
  }
  return false;
}

// Appends each domain user to *plist once and counts what it appended. seen_ is shared across all
// shares and groups of one call; Pusher frees neither pointer.
class Pusher {
 public:
  Pusher(TLIBSZLIST **plist, TLIBSZHASH *seen) : plist_(plist), seen_(seen) {}

  // Appends name when it is a domain user not appended before. False
  // (logged) when the list or the seen-set fails.
  [[nodiscard]] bool Push(const char *name) {
    // A name that is not a domain name returns true without being added, so local users in a write
    // list are passed over.
    if (!tavo::IsDomainName(name) || SzTLIBSzHashGetValue(seen_, name) != nullptr) return true;
    // seen_ is passed by address because the set may replace it. That is why callers read the
    // current hash through seen().
    if (TLIBSzHashSetValue(&seen_, name, "1") < 0) {
      tavo::SysLog(LOG_ERR, "%s:%d HashSetValue %s fail", TAVO_MODULE, __LINE__, name);
      return false;
    }
    if (TLIBSzListPush(plist_, name) < 0) {
      tavo::SysLog(LOG_ERR, "%s:%d ListPush %s fail", TAVO_MODULE, __LINE__, name);
      return false;
    }
    ++count_;
    return true;
  }

  // Pushes every name of list.
  [[nodiscard]] bool PushAll(const TLIBSZLIST *list) {
    // The list ends at the first null from SzTLIBSzListGet.
    for (int i = 0;; ++i) {
      const char *name = SzTLIBSzListGet(list, i);
      if (name == nullptr) return true;
      if (!Push(name)) return false;
    }
  }

  [[nodiscard]] int count() const { return count_; }
  TLIBSZHASH *seen() const { return seen_; }

 private:
  TLIBSZLIST **plist_;
  TLIBSZHASH *seen_;
  // count_ counts only names actually appended, never repeats.
  int count_ = 0;
};

}  // namespace

// Returns how many distinct domain users were added to *plist from the write lists of all shares,
// or -1. A plain entry is pushed directly. An '@' entry is expanded into its members, and a name
// ending in the all-domain-users text is expanded into every domain user.
extern "C" int TAVOUserPushDUserUsed(TLIBSZLIST **plist) {
  if (plist == nullptr) {
    TAVO_ERR(ERR_BAD_PARAMETER);
    return -1;
  }
  TAVOSHAREDB *raw_db = nullptr;
  if (TAVOShareDBOpen(&raw_db) < 0) {
    TAVOShareDBClose(raw_db);
    TAVO_ERR(ERR_OPEN_FAILED);
    return -1;
  }
  const std::unique_ptr<TAVOSHAREDB, ShareDbCloser> db(raw_db);
  // members is cleared and refilled for each group entry.
  tavo::SzListPtr members(PtlTLIBSzListAlloc(kListSize));
  TLIBSZHASH *seen_raw = TLIBSzHashAlloc(kListSize);
  if (members == nullptr || seen_raw == nullptr) {
    TLIBSzHashFree(seen_raw);
    return -1;
  }
  Pusher pusher(plist, seen_raw);
  // done frees the seen hash through pusher, which holds the pointer as it stands after any
  // replacement.
  const auto done = [&pusher](int result) {
    TLIBSzHashFree(pusher.seen());
    return result;
  };

  TAVOSHARE *raw_share = nullptr;
  for (;;) {
    if (TAVOShareDBCursorGet(db.get(), &raw_share) < 0) break;
    // Each share is freed at the end of its pass. raw_share is cleared so the free after the loop
    // sees only what a failed get left.
    const std::unique_ptr<TAVOSHARE, ShareFreer> share(raw_share);
    raw_share = nullptr;
    for (const std::string_view field : tavo::SplitFields(share->szWriteList, ',')) {
      const std::string entry(field);
      if (entry.empty()) continue;
      if (entry[0] != '@') {
        if (!pusher.Push(entry.c_str())) return done(-1);
        continue;
      }
      // The list is released so the callee can replace it, and the reset takes back whatever
      // pointer it returns. The clear makes each group start empty.
      TLIBSZLIST *list = members.release();
      TLIBSzListClear(list);
      int listed = 0;
      if (AllDomainUsers(std::string_view(entry).substr(1))) {
        // With the domain bit alone, TAVOUserEnum lists every domain user in the database and does
        // not call back into this function.
        listed = TAVOUserEnum(&list, TAVO_USER_ENUM_DOMAIN);
      } else {
        listed = TAVOGroupListMember(entry.c_str() + 1, &list);
        // A group gone since the list was written has no members.
        if (listed < 0 && TLIBErrGet() == ERR_GROUP_NOT_FOUND) listed = 0;
      }
      members.reset(list);
      // A user named directly and through groups is pushed once, because the seen hash spans the
      // whole call.
      if (listed < 0 || !pusher.PushAll(members.get())) return done(-1);
    }
  }
  TAVOShareFree(raw_share);
  // Only ERR_NO_MORE_RECORDS counts as the end of the walk; any other error gives -1.
  if (TLIBErrGet() != ERR_NO_MORE_RECORDS) {
    tavo::SysLog(LOG_ERR, "%s:%d TAVOShareDBCursorGet() error. tavoerr=0x%04X", TAVO_MODULE, __LINE__,
                 TLIBErrGet());
    return done(-1);
  }
  return done(pusher.count());
}

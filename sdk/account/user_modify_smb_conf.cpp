// Carrying user renames into the user lists of every share in smb.conf.
#define TAVO_MODULE "user_modify_smb_conf"
#include "tavo/error.h"

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "tavo/syslog.h"
#include "tavo/user_ops.h"
#include "tavosdk/account.h"
#include "tavosdk/share.h"
#include "tavosdk/szlist.h"

namespace {

// Starting size of the hash of share names already handled.
constexpr int kSeenSize = 512;

struct ShareFreer {
  void operator()(TAVOSHARE *share) const { TAVOShareFree(share); }
};
using SharePtr = std::unique_ptr<TAVOSHARE, ShareFreer>;

struct ShareDbCloser {
  void operator()(TAVOSHAREDB *db) const { TAVOShareDBClose(db); }
};
using ShareDbPtr = std::unique_ptr<TAVOSHAREDB, ShareDbCloser>;

// One list of a share after the renames: changed or as it was.
struct NewList {
  // text is the buffer TAVOUserModifyListConfig hands back. When the list is unchanged it equals
  // original, and the destructor leaves it alone.
  char *text = nullptr;
  int cap = 0;
  const char *original = nullptr;
  ~NewList() {
    if (text != original) std::free(text);
  }
  NewList() = default;
  // Copies are deleted so that exactly one object frees a given text.
  NewList(const NewList &) = delete;
  NewList &operator=(const NewList &) = delete;
};

}  // namespace

// For each share, its invalid-users, write and read lists go through TAVOUserModifyListConfig with
// map. A share where any of the three changed is copied with the new lists, and the copies are
// stored after the walk, followed by one dump. Returns 0 or -1.
extern "C" int TAVOUserModifySmbConf(const TLIBSZHASH *map) {
  if (map == nullptr) {
    TAVO_ERR(ERR_BAD_PARAMETER);
    return -1;
  }
  tavo::SzHashPtr seen(TLIBSzHashAlloc(kSeenSize));
  if (seen == nullptr) return -1;
  TAVOSHAREDB *raw_db = nullptr;
  if (TAVOShareDBOpen(&raw_db) < 0) {
    // On a failed open, the database is closed on whatever raw_db holds.
    TAVOShareDBClose(raw_db);
    TAVO_ERR(ERR_OPEN_FAILED);
    return -1;
  }
  ShareDbPtr db(raw_db);

  // The shares to store again are gathered first and stored once the walk
  // is over, so that no store changes under the cursor.
  std::vector<SharePtr> changed;
  TAVOSHARE *raw_share = nullptr;
  for (;;) {
    const int got = TAVOShareDBCursorGet(db.get(), &raw_share);
    if (got < 0) break;
    const TAVOSHARE *share = raw_share;
    // Share names are compared exactly here; they are not upper-cased.
    if (SzTLIBSzHashGetValue(seen.get(), share->szName) != nullptr) continue;
    TLIBSZHASH *seen_raw = seen.release();
    const int remembered = TLIBSzHashSetValue(&seen_raw, share->szName, "1");
    seen.reset(seen_raw);
    if (remembered < 0) {
      tavo::SysLog(LOG_ERR, "%s:%d HashSetValue failed.", TAVO_MODULE, __LINE__);
      TAVOShareFree(raw_share);
      return -1;
    }
    // Each list starts with null text and cap 0, so a changed list gets a fresh block and an
    // unchanged one is pointed back at the share's own text.
    NewList lists[3];
    const char *originals[3] = {share->szInvalidUsers, share->szWriteList, share->szReadList};
    bool any = false;
    for (int i = 0; i < 3; ++i) {
      lists[i].original = originals[i];
      const int r = TAVOUserModifyListConfig(originals[i], &lists[i].text, &lists[i].cap, map);
      if (r < 0) {
        TAVOShareFree(raw_share);
        return -1;
      }
      // r is 1 when a list changed and 0 when it was left as is.
      if (r == 1) any = true;
    }
    if (!any) continue;
    // tmpl is a shallow copy that differs from share only in the three list pointers.
    // TAVOShareAlloc builds an owned share from it before the lists' destructors run at the end of
    // this pass.
    TAVOSHARE tmpl = *share;
    tmpl.szInvalidUsers = lists[0].text;
    tmpl.szWriteList = lists[1].text;
    tmpl.szReadList = lists[2].text;
    SharePtr copy(TAVOShareAlloc(&tmpl));
    if (copy == nullptr) {
      tavo::SysLog(LOG_ERR, "%s:%d TAVOShareDBSet %s failed. tavoerr=0x%04X", TAVO_MODULE, __LINE__,
                   share->szName, TLIBErrGet());
      TAVOShareFree(raw_share);
      return -1;
    }
    changed.push_back(std::move(copy));
  }
  // This frees only what the cursor left after the walk ended.
  TAVOShareFree(raw_share);
  // Only ERR_NO_MORE_RECORDS counts as the end. Any other error returns -1 before anything is
  // stored.
  if (TLIBErrGet() != ERR_NO_MORE_RECORDS) {
    tavo::SysLog(LOG_ERR, "%s:%d TAVOShareDBCursorGet() error. tavoerr=0x%04X", TAVO_MODULE, __LINE__,
                 TLIBErrGet());
    return -1;
  }
  if (changed.empty()) return 0;
  for (const SharePtr &share : changed) {
    if (TAVOShareDBSet(db.get(), share->szName, share.get()) < 0) {
      tavo::SysLog(LOG_ERR, "%s:%d TAVOShareDBSet %s failed. tavoerr=0x%04X", TAVO_MODULE, __LINE__,
                   share->szName, TLIBErrGet());
      return -1;
    }
  }
  // TAVOShareDBDump takes the handle by address and may replace it, so ownership is passed out and
  // taken back from whatever it leaves in raw_db.
  raw_db = db.release();
  const int dumped = TAVOShareDBDump(&raw_db);
  db.reset(raw_db);
  if (dumped < 0) {
    tavo::SysLog(LOG_ERR, "%s:%d TAVOShareDBDump failed. tavoerr=0x%04X", TAVO_MODULE, __LINE__,
                 TLIBErrGet());
    return -1;
  }
  return 0;
}

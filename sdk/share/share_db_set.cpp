// Storing a share: a new one, or one in place of another (a rename). The
// record is checked whole before the store is touched.
#define TAVO_MODULE "share_db_set"
#include "tavo/error.h"

#include <cstdlib>
#include <new>
#include <string>

#include "tavo/owners.h"
#include "tavo/share_db.h"
#include "tavo/syslog.h"
#include "tavo/user_db.h"

namespace {

// Whether the share under key exists: 1, 0, or -1 for a failed read.
int KeyExists(TAVOSHAREDB *db, const std::string &key) {
  void *buf = nullptr;
  uint32_t cap = 0;
  const int got = TAVOBDbGet(db, key.c_str(), static_cast<uint32_t>(key.size() + 1), &buf, &cap);
  std::free(buf);
  if (got == 0) return 1;
  return TLIBErrGet() == ERR_NOT_FOUND ? 0 : -1;
}

int Set(TAVOSHAREDB *db, const char *old_name, const TAVOSHARE *share) {
  const tavo::SharePtr copy(TAVOShareAlloc(share));
  if (!copy) return -1;
  std::string key;
  if (!TAVO_UPPER_NAME(copy->szName, key, TAVO_SHARE_KEY_SIZE)) return -1;
  std::string old_key;
  if (old_name != nullptr && !TAVO_UPPER_NAME(old_name, old_key, TAVO_SHARE_KEY_SIZE)) return -1;
  // A new share, or a rename onto the name of another share, would replace
  // a share the caller did not name.
  if (old_name == nullptr || old_key != key) {
    const int exists = KeyExists(db, key);
    if (exists < 0) return -1;
    if (exists == 1) {
      TAVO_ERR(ERR_SHARE_EXISTS);
      return -1;
    }
  }
  std::size_t len = 0;
  tavo::MallocPtr<void> packed = tavo::OwnMalloc(TAVOShareDBPack(copy.get(), &len));
  if (!packed) return -1;
  if (old_name != nullptr && old_key != key) {
    // The old record may be gone already; the new one is what counts.
    [[maybe_unused]] const int deleted = tavo::DeleteRecord(db, old_key);
  }
  if (TAVOBDbSet(db, key.c_str(), static_cast<uint32_t>(key.size() + 1), packed.get(),
                 static_cast<uint32_t>(len)) < 0) {
    tavo::SysLog(LOG_ERR, "%s:%d TAVOBDbSet [%s] failed. tavoerr=0x%04X", TAVO_MODULE, __LINE__, copy->szName,
                 static_cast<unsigned>(TLIBErrGet()));
    return -1;
  }
  return 0;
}

}  // namespace

extern "C" int TAVOShareDBSet(TAVOSHAREDB *db, const char *old_name, const TAVOSHARE *share) {
  if (db == nullptr || share == nullptr) {
    TAVO_ERR(ERR_BAD_PARAMETER);
    return -1;
  }
  try {
    return Set(db, old_name, share);
  } catch (const std::bad_alloc &) {
    TAVO_ERR(ERR_OUT_OF_MEMORY);
    return -1;
  }
}

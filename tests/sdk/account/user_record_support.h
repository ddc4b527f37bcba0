// Helpers shared by the user record tests: the five stores of a user cache
// opened by hand, their records read back, and user blocks made in one call.
#ifndef TESTS_SDK_ACCOUNT_USER_RECORD_SUPPORT_H
#define TESTS_SDK_ACCOUNT_USER_RECORD_SUPPORT_H

#include <fcntl.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tavo/user_db.h"
#include "tavo/user_record.h"
#include "tavosdk/account.h"
#include "tavosdk/bdb.h"

namespace tavo::testing {

// A user block from TAVOUserAlloc; null when the call fails.
inline UserPtr MakeUser(const char *name, const char *passwd, int32_t uid, int32_t gid = -1,
                        const char *gecos = "", const char *home = "", const char *shell = "",
                        int32_t expire = 0, const char *email = "") {
  TAVOUSER *user = nullptr;
  if (TAVOUserAlloc(&user, name, passwd, uid, gid, gecos, home, shell, expire, email) < 0) {
    std::free(user);
    user = nullptr;
  }
  return OwnMalloc(user);
}

// Opens the five stores prefix + suffix as the user database does (".uid"
// with duplicate keys, the hash stores for root only), creating them.
inline bool OpenStores(const std::string &prefix, TAVOUSERDB *db) {
  *db = TAVOUSERDB{};
  for (const UserStore &store : kUserStores) {
    const int flags = O_RDWR | O_CREAT | (store.root_only ? TAVO_BDB_ROOT_ONLY : 0);
    db->*store.member = TAVOBDbOpen((prefix + store.suffix).c_str(), flags, store.allow_dup ? 1 : 0);
    if (db->*store.member == nullptr) return false;
  }
  return true;
}

inline void CloseStores(TAVOUSERDB *db) {
  for (const UserStore &store : kUserStores) {
    if (db->*store.member != nullptr) (void)TAVOBDbClose(db->*store.member);
    db->*store.member = nullptr;
  }
}

// The value under key (a text key: its NUL is added), without its NUL.
inline std::optional<std::string> Record(TAVOBDB *store, const std::string &key) {
  std::string value;
  if (GetRecord(store, key, value) < 0) return std::nullopt;
  return value;
}

// Every record of a store in key order (bookkeeping records included,
// duplicates in the order read), as raw bytes.
inline std::vector<std::pair<std::string, std::string>> AllRecords(TAVOBDB *store) {
  std::vector<std::pair<std::string, std::string>> records;
  if (TAVOBDbCursorSetType(store, TAVO_BDB_CURSOR_FIRST) < 0) return records;
  void *key = nullptr;
  uint32_t key_cap = 0;
  void *value = nullptr;
  uint32_t value_cap = 0;
  while (TAVOBDbCursorGet(store, 0, &key, &key_cap, &value, &value_cap) == 0) {
    records.emplace_back(
        std::string(static_cast<char *>(key), key_cap),
        value == nullptr ? std::string() : std::string(static_cast<char *>(value), value_cap));
    if (TAVOBDbCursorSetType(store, TAVO_BDB_CURSOR_NEXT) < 0) break;
  }
  std::free(key);
  std::free(value);
  return records;
}

// The values stored under key (several in ".uid").
inline std::vector<std::string> RecordsUnder(TAVOBDB *store, const std::string &key) {
  std::vector<std::string> values;
  for (const auto &[k, v] : AllRecords(store)) {
    if (k == key + '\0') values.push_back(v.substr(0, v.find('\0')));
  }
  return values;
}

}  // namespace tavo::testing

#endif

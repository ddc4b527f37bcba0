// The record store's handle and what its operations share: the owner of the
// open database, the bookkeeping keys, the errno-to-code mapping and the
// 4-byte integer records.
#ifndef TAVO_INTERNAL_BDB_HANDLE_H
#define TAVO_INTERNAL_BDB_HANDLE_H

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>

#include "tavo/owners.h"
#include "tavo/syslog.h"
#include "tavosdk/bdb.h"

namespace tavo {

// Closes an open database; the close's own result is not seen (callers
// that need it close explicitly).
struct DbCloser {
  void operator()(DB *db) const {
    if (db != nullptr) (void)db->close(db);
  }
};
using DbPtr = std::unique_ptr<DB, DbCloser>;

// The bookkeeping keys with their exact lengths (part of the file format).
inline constexpr std::string_view kSyncTimeKey{"#TAVO@SYNC@TIME", 15};
inline constexpr std::string_view kDeprecatedKey{"#TAVO@DEPRECATED", 17};  // with its NUL
inline constexpr std::string_view kExpireTimeKey{"#TAVO@EXPIRE@TIME", 17};

// Which library call failed, for the errno mapping and the log text.
enum class DbCall { kGet, kPut, kDel, kSeq, kSync, kClose };

// The error code for errno err after a failed call (0: record nothing).
[[nodiscard]] inline int DbErrorCode(DbCall call, int err) {
  if (err == EIO) return ERR_DEVICE_IO;
  if (err == EINTR) return ERR_INTERRUPTED;
  if (err == ENOSPC && call != DbCall::kGet && call != DbCall::kSeq) return ERR_NO_SPACE;
  switch (call) {
    case DbCall::kGet:
    case DbCall::kSeq:
      return ERR_DB_GET_FAILED;
    case DbCall::kPut:
      return ERR_DB_PUT_FAILED;
    case DbCall::kDel:
      return ERR_DB_DEL_FAILED;
    case DbCall::kSync:
      return err == EROFS ? ERR_READ_ONLY_FS : ERR_DB_PUT_FAILED;
    case DbCall::kClose:
      return err == EROFS ? ERR_READ_ONLY_FS : 0;
  }
  return 0;
}

// The name of the call in the log text ("db->get" ...).
[[nodiscard]] inline const char *DbCallName(DbCall call) {
  switch (call) {
    case DbCall::kGet:
      return "db->get";
    case DbCall::kPut:
      return "db->put";
    case DbCall::kDel:
      return "db->del";
    case DbCall::kSeq:
      return "db->seq";
    case DbCall::kSync:
      return "db->sync";
    case DbCall::kClose:
      return "db->close";
  }
  return "db";
}

// Logs a failed library call ("<module>:<line> errno=<n>/<text>, db->get
// failed.") and records its code; errno is err afterwards.
inline void DbFailed(const char *module, int line, DbCall call, int err) {
  errno = err;
  SysLog(LOG_ERR, "%s:%d errno=%d/%m, %s failed.", module, line, err, DbCallName(call));
  const int code = DbErrorCode(call, err);
  if (code != 0) TLIBErrSet(code, module, line);
  errno = err;
}

// A bookkeeping integer as it is stored: its 4 bytes in host byte order.
struct IntRecord {
  unsigned char bytes[4];
};
[[nodiscard]] inline IntRecord EncodeInt(std::int32_t v) {
  IntRecord r;
  std::memcpy(r.bytes, &v, sizeof r.bytes);
  return r;
}
[[nodiscard]] inline std::int32_t DecodeInt(const void *bytes) {
  std::int32_t v;
  std::memcpy(&v, bytes, sizeof v);
  return v;
}

// Reads the bookkeeping integer under key into *out: 0, or -1 with the
// fetch's code, or ERR_BAD_FORMAT (module, line) when it is not 4 bytes.
[[nodiscard]] inline int ReadIntRecord(TAVOBDB *db, std::string_view key, std::int32_t *out,
                                       const char *module, int line) {
  void *buf = nullptr;
  std::uint32_t len = 0;
  if (TAVOBDbGet(db, key.data(), static_cast<std::uint32_t>(key.size()), &buf, &len) != 0) return -1;
  MallocPtr<void> owned = OwnMalloc(buf);
  if (len != sizeof(std::int32_t)) {
    TLIBErrSet(ERR_BAD_FORMAT, module, line);
    return -1;
  }
  *out = DecodeInt(owned.get());
  return 0;
}

// Stores a bookkeeping integer under key (any old record replaced).
[[nodiscard]] inline int WriteIntRecord(TAVOBDB *db, std::string_view key, std::int32_t v) {
  const IntRecord r = EncodeInt(v);
  return TAVOBDbSet(db, key.data(), static_cast<std::uint32_t>(key.size()), r.bytes, sizeof r.bytes);
}

}  // namespace tavo

#define TAVO_DB_FAILED(call, err) tavo::DbFailed(TAVO_MODULE, __LINE__, (call), (err))

// One open record file.
struct TAVOBDB {
  tavo::DbPtr db;
  std::uint32_t cursor_mode = TAVO_BDB_CURSOR_NEXT;
  // Opened read-only: changes are refused before the library sees them
  // (it would complain on standard error).
  bool read_only = false;
};

#endif

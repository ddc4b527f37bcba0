// Writing the group cache back to the text files: /etc/group (the next
// free gid, then one line per local group in ascending gid order) and
// /etc/group_desc, each replaced whole; then the cache's stamps.
#define TAVO_MODULE "group_db_dump"
#include "tavo/error.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <new>
#include <string>
#include <unordered_map>

#include "tavo/bdb_records.h"
#include "tavo/group_db.h"
#include "tavo/replace_file.h"
#include "tavo/syslog.h"
#include "tavo/user_record.h"

namespace {

using Records = std::unordered_map<std::string, std::string>;

// The code for a failed write, flush or sync.
int WriteError(int err) { return err == ENOSPC ? ERR_NO_SPACE : ERR_WRITE_FAILED; }

// Calls visit(key, value) for every record of store in key order (special
// records skipped). False when the store cannot be read or visit fails.
template <typename Visit>
[[nodiscard]] bool ForEachRecord(TAVOBDB *store, Visit visit) {
  tavo::CursorRecord record;
  if (TAVOBDbCursorSetType(store, TAVO_BDB_CURSOR_FIRST) < 0) return false;
  bool first = true;
  for (;;) {
    if (record.Read(store, 1) < 0) return TLIBErrGet() == ERR_NO_MORE_RECORDS;
    if (!visit(record.Key(), record.Value())) return false;
    if (first) {
      first = false;
      if (TAVOBDbCursorSetType(store, TAVO_BDB_CURSOR_NEXT) < 0) return false;
    }
  }
}

// Loads a whole store into records (GroupDBStoreToHash).
[[nodiscard]] bool StoreToHash(TAVOBDB *store, Records *records) {
  return ForEachRecord(store, [records](const std::string &k, const std::string &v) {
    (*records)[k] = v;
    return true;
  });
}

// Writes line and a line feed to out. A line that would split into more
// lines, or a group line that is not four fields, is refused
// (ERR_BAD_PARAMETER): the files are then left as they were.
[[nodiscard]] bool WriteLine(tavo::FileReplacer &out, const std::string &line, bool group_line) {
  if (!tavo::FieldIsSafe(line, "") || (group_line && tavo::SplitFields(line).size() != 4)) {
    tavo::SysLog(LOG_ERR, "%s:%d a record would not stay one line of its file", TAVO_MODULE, __LINE__);
    TAVO_ERR(ERR_BAD_PARAMETER);
    return false;
  }
  if (!out.Write(line + "\n")) {
    TAVO_ERR(WriteError(errno));
    return false;
  }
  return true;
}

// Writes both temporary files whole and synced. False with the code in the
// error state.
[[nodiscard]] bool WriteTemporaries(TAVOGROUPDB *db, tavo::FileReplacer &group_out,
                                    tavo::FileReplacer &desc_out) {
  if (!group_out.CreateWithMode(tavo::kGroupPath, 0644)) {
    tavo::SysLog(LOG_ERR, "%s:%d Fail to open file[%s]", TAVO_MODULE, __LINE__, tavo::kGroupTmpPath);
    TAVO_ERR(ERR_OPEN_FAILED);
    return false;
  }
  if (!desc_out.CreateWithMode(tavo::kGroupDescPath, 0644)) {
    tavo::SysLog(LOG_ERR, "%s:%d Fail to open file[%s]", TAVO_MODULE, __LINE__, tavo::kGroupDescTmpPath);
    TAVO_ERR(ERR_OPEN_FAILED);
    return false;
  }
  Records names;
  Records descs;
  if (!StoreToHash(db->pGRPName, &names) || !StoreToHash(db->pGRPDesc, &descs)) return false;
  const int next_gid = TAVOGroupGetFreeGid(db);
  if (next_gid < 0) {
    tavo::SysLog(LOG_ERR, "%s:%d Fail to get last gid", TAVO_MODULE, __LINE__);
    return false;
  }
  if (!group_out.Write("#$" + std::string(tavo::kGidIndexKey) + "$" + std::to_string(next_gid) + "$\n")) {
    TAVO_ERR(WriteError(errno));
    return false;
  }
  const bool walked = ForEachRecord(db->pGRPGID, [&](const std::string &, const std::string &upper) {
    if (tavo::IsDomainName(upper)) return true;
    const auto line = names.find(upper);
    if (line == names.end()) {
      tavo::SysLog(LOG_ERR, "%s:%d SzTLIBSzHashGetValue(%s) failed", TAVO_MODULE, __LINE__, upper.c_str());
      TAVO_ERR(ERR_NOT_FOUND);
      return false;
    }
    if (!WriteLine(group_out, line->second, true)) return false;
    const auto desc = descs.find(upper);
    return desc == descs.end() || WriteLine(desc_out, desc->second, false);
  });
  if (!walked) return false;
  for (tavo::FileReplacer *out : {&group_out, &desc_out}) {
    if (!out->Finish()) {
      const int err = errno;
      tavo::SysLog(LOG_ERR, "%s:%d fflush() failed!! errno=%d/%m", TAVO_MODULE, __LINE__, err);
      TAVO_ERR(WriteError(err));
      return false;
    }
  }
  return true;
}

int Dump(TAVOGROUPDB *db) {
  tavo::FileReplacer group_out;
  tavo::FileReplacer desc_out;
  // A dump a killed process left marked is finished first, so that its
  // mark never vouches for this dump's temporary files while they are
  // being written.
  if (tavo::FinishMarkedDump(tavo::kGroupDumpMark) < 0) return -1;
  const bool written = WriteTemporaries(db, group_out, desc_out);
  const bool ok = tavo::ReplaceDumpedFiles(tavo::kGroupCache, db, written);
  if (!ok) return -1;
  if (GroupDbConfSyncTimeSet(db, nullptr, nullptr) < 0) {
    tavo::SysLog(LOG_ERR, "%s:%d GroupDbConfSyncTimeSet() failed! tavoerr=0x%04X", TAVO_MODULE, __LINE__,
                 static_cast<unsigned>(TLIBErrGet()));
    return -1;
  }
  return tavo::CacheOnDiskCurrent(tavo::kGroupCache, db) ? 0 : -1;
}

}  // namespace

extern "C" int TAVOGroupDBDump(TAVOGROUPDB *db) {
  if (db == nullptr || db->pGRPName == nullptr || db->pGRPGID == nullptr || db->pGRPDesc == nullptr) {
    TAVO_ERR(ERR_BAD_PARAMETER);
    return -1;
  }
  try {
    return Dump(db);
  } catch (const std::bad_alloc &) {
    TAVO_ERR(ERR_OUT_OF_MEMORY);
    return -1;
  }
}

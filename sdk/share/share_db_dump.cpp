// Writing smb.conf back from the share database: the reserved sections as
// their lines, then every share in its fixed line order, the file replaced
// whole; then the database stamped with the new file's time.
#define TAVO_MODULE "share_db_dump"
#include "tavo/error.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <string_view>

#include "tavo/bdb_records.h"
#include "tavo/owners.h"
#include "tavo/replace_file.h"
#include "tavo/share_db.h"
#include "tavo/smb_conf.h"
#include "tavo/syslog.h"

namespace {

// smb.conf is readable by every service and written by root only.
constexpr mode_t kSmbConfMode = 0644;

int WriteError(int err) { return err == ENOSPC ? ERR_NO_SPACE : ERR_WRITE_FAILED; }

[[nodiscard]] bool Emit(tavo::FileReplacer &out, const std::string &text) {
  if (out.Write(text)) return true;
  TAVO_ERR(WriteError(errno));
  return false;
}

// "[name]" and one tab-led line per entry of a reserved section's list.
[[nodiscard]] bool ReservedSectionDump(const void *value, uint32_t len, tavo::FileReplacer &out) {
  struct ListFree {
    void operator()(TLIBSZLIST *list) const { TLIBSzListFree(list); }
  };
  const std::unique_ptr<TLIBSZLIST, ListFree> list(TAVOListDBUnpack(value, len));
  if (!list) return false;
  std::string text;
  for (uint32_t i = 0; i < list->count; ++i) {
    const char *entry = SzTLIBSzListGet(list.get(), static_cast<int>(i));
    if (entry == nullptr) return false;
    // The store may have been written by anyone who can write it: a line
    // that would split or join lines of smb.conf is never written.
    if (tavo::BreaksConfLine(entry) || (i == 0 && std::strchr(entry, ']') != nullptr)) {
      TAVO_ERR(ERR_BAD_PARAMETER);
      return false;
    }
    text += i == 0 ? "[" : "\t";
    text += entry;
    text += i == 0 ? "]\n" : "\n";
  }
  return Emit(out, text);
}

// "nobody,<list>,nobody" ("nobody,nobody" for an empty list).
std::string Bracketed(std::string_view list) {
  std::string text("nobody,");
  text += list;
  if (!list.empty()) text += ',';
  text += "nobody";
  return text;
}

// One share in its fixed line order.
[[nodiscard]] bool GeneralSectionDump(const void *value, uint32_t len, tavo::FileReplacer &out) {
  TAVOSHARE *block = nullptr;
  if (TAVOShareDBUnPack(value, len, &block) < 0) {
    std::free(block);
    tavo::SysLog(LOG_ERR, "%s:%d TAVOShareDBUnPack() failed!! tavoerr=0x%04X", TAVO_MODULE, __LINE__,
                 static_cast<unsigned>(TLIBErrGet()));
    return false;
  }
  const tavo::SharePtr share(block);
  // Checked again as it is written: a record that got into the store some
  // other way never reaches smb.conf unchecked.
  const tavo::SharePtr checked(TAVOShareAlloc(share.get()));
  if (!checked) return false;
  std::string valid(share->szReadList);
  if (!valid.empty() && *share->szWriteList != '\0') valid += ',';
  valid += share->szWriteList;
  if (RemoveSameUsers(valid.data()) < 0) {
    tavo::SysLog(LOG_ERR, "%s:%d RemoveSameUsers() failed! tavoerr=0x%04X, szUserList=[%s]", TAVO_MODULE,
                 __LINE__, static_cast<unsigned>(TLIBErrGet()), valid.c_str());
    return false;
  }
  valid.resize(std::strlen(valid.c_str()));
  char guest_ok[4];
  char writeable[4];
  if (ShareFTypeSetToConf(share->fType, guest_ok, sizeof guest_ok, writeable, sizeof writeable) < 0) {
    tavo::SysLog(LOG_ERR, "%s:%d ShareFTypeSetToConf() failed! tavoerror=0x%04X, session[%s], fType=%d",
                 TAVO_MODULE, __LINE__, static_cast<unsigned>(TLIBErrGet()), share->szName, share->fType);
    return false;
  }
  std::string text;
  text.append("[").append(share->szName).append("]\n");
  text.append("\tinvalid users=").append(Bracketed(share->szInvalidUsers)).append("\n");
  text.append("\tvalid users=").append(Bracketed(valid)).append("\n");
  text.append("\tcomment=\"").append(share->szComment).append("\"\n");
  text.append("\tpath=").append(share->szPath).append("\n");
  text.append("\tguest ok=").append(guest_ok).append("\n");
  text.append("\tbrowseable=").append(share->browseable != 0 ? "yes" : "no").append("\n");
  text.append("\tread list=").append(Bracketed(share->szReadList)).append("\n");
  text.append("\twrite list=").append(Bracketed(share->szWriteList)).append("\n");
  text.append("\twriteable=").append(writeable).append("\n");
  return Emit(out, text);
}

// Walks every record in key order and writes its section.
[[nodiscard]] bool WriteSections(TAVOSHAREDB *db, tavo::FileReplacer &out) {
  tavo::CursorRecord record;
  if (TAVOBDbCursorSetType(db, TAVO_BDB_CURSOR_FIRST) < 0) {
    tavo::SysLog(LOG_ERR, "%s:%d TAVOBDbCursorSetType() failed, tavoerr=0x%04X", TAVO_MODULE, __LINE__,
                 static_cast<unsigned>(TLIBErrGet()));
    return false;
  }
  bool first = true;
  for (;;) {
    if (record.Read(db, 0) < 0) {
      return TLIBErrGet() == ERR_NO_MORE_RECORDS;
    }
    if (first) {
      first = false;
      if (TAVOBDbCursorSetType(db, TAVO_BDB_CURSOR_NEXT) < 0) {
        tavo::SysLog(LOG_ERR, "%s:%d TAVOBDbCursorSetType() failed, tavoerr=0x%04X", TAVO_MODULE, __LINE__,
                     static_cast<unsigned>(TLIBErrGet()));
        return false;
      }
    }
    if (record.key() == nullptr || record.key_size() == 0) {
      tavo::SysLog(LOG_WARNING, "%s:%d TAVOBDbCursorGet() get a NULL key!", TAVO_MODULE, __LINE__);
      continue;
    }
    const std::string name = record.Key();
    if (name[0] == '#') {
      if (TAVOShareSectionTypeGet(name.c_str() + 1) != TAVO_SECTION_RESERVED) continue;
      if (!ReservedSectionDump(record.value(), record.value_size(), out)) {
        tavo::SysLog(LOG_ERR, "%s:%d ReservedSectionDump() failed! key=%s, tavoerr=0x%04X", TAVO_MODULE,
                     __LINE__, name.c_str(), static_cast<unsigned>(TLIBErrGet()));
        return false;
      }
    } else if (!GeneralSectionDump(record.value(), record.value_size(), out)) {
      tavo::SysLog(LOG_ERR, "%s:%d GeneralSectionDump() failed!! key=%s, tavoerr=0x%04X", TAVO_MODULE,
                   __LINE__, name.c_str(), static_cast<unsigned>(TLIBErrGet()));
      return false;
    }
  }
}

// Stamps db with smb.conf's modification time and writes it to the file.
[[nodiscard]] bool Stamp(TAVOSHAREDB *db) {
  struct stat st;
  if (::stat(tavo::kSmbConfPath, &st) != 0) {
    tavo::SysLog(LOG_ERR, "%s:%d stat() [%s] failed, errno=%d/%m", TAVO_MODULE, __LINE__, tavo::kSmbConfPath,
                 errno);
    TAVO_ERR(ERR_STAT_FAILED);
    return false;
  }
  if (TAVOBDbConfSyncTimeSet(db, static_cast<int32_t>(st.st_mtime)) < 0) {
    tavo::SysLog(LOG_ERR, "%s:%d TAVOBDbConfSyncTimeSet() failed!! tavoerr=0x%04X", TAVO_MODULE, __LINE__,
                 static_cast<unsigned>(TLIBErrGet()));
    return false;
  }
  return TAVOBDbSync(db) == 0;
}

int Dump(TAVOSHAREDB *db) {
  tavo::FileReplacer out;
  if (!out.CreateWithMode(tavo::kSmbConfPath, kSmbConfMode)) {
    tavo::SysLog(LOG_ERR, "%s:%d fail to open file[%s.tmp]", TAVO_MODULE, __LINE__, tavo::kSmbConfPath);
    TAVO_ERR(ERR_OPEN_FAILED);
    return -1;
  }
  if (!WriteSections(db, out)) {
    out.Remove();
    return -1;
  }
  if (!out.Finish()) {
    const int err = errno;
    tavo::SysLog(LOG_ERR, "%s:%d fflush failed!! errno=%d/%m", TAVO_MODULE, __LINE__, err);
    TAVO_ERR(WriteError(err));
    out.Remove();
    return -1;
  }
  // The store's stamps count whole seconds and its changes stay in memory
  // until synced: before smb.conf is replaced the store reaches its file
  // with every change and unstamped, so that a writer killed after the
  // rename leaves a store that the next open rebuilds from the new file,
  // never one that looks current without the shares just written.
  int32_t old_stamp = 0;
  if (TAVOBDbConfSyncTimeGet(db, &old_stamp) < 0 || TAVOBDbConfSyncTimeSet(db, 0) < 0 ||
      TAVOBDbSync(db) < 0) {
    out.Remove();
    [[maybe_unused]] const int restored = TAVOBDbConfSyncTimeSet(db, old_stamp);
    return -1;
  }
  if (!out.Commit()) {
    tavo::SysLog(LOG_ERR, "%s:%d rename [%s.tmp] failed, errno=%d/%m", TAVO_MODULE, __LINE__,
                 tavo::kSmbConfPath, errno);
    TAVO_ERR(ERR_RENAME_FAILED);
    out.Remove();
    [[maybe_unused]] const int restored = TAVOBDbConfSyncTimeSet(db, old_stamp);
    return -1;
  }
  if (!Stamp(db)) {
    tavo::SysLog(LOG_ERR, "%s:%d ShareDbConfSyncTimeSet() failed! tavoerr=0x%04X", TAVO_MODULE, __LINE__,
                 static_cast<unsigned>(TLIBErrGet()));
    return -1;
  }
  return 0;
}

}  // namespace

extern "C" int TAVOShareDBDump(TAVOSHAREDB **pdb) {
  if (pdb == nullptr || *pdb == nullptr) {
    TAVO_ERR(ERR_BAD_PARAMETER);
    return -1;
  }
  try {
    return Dump(*pdb);
  } catch (const std::bad_alloc &) {
    TAVO_ERR(ERR_OUT_OF_MEMORY);
    return -1;
  }
}

// Writing the user cache back to the text files: /etc/passwd, /etc/shadow,
// /etc/mail and the smbpasswd file, one line per local user in ascending
// uid order, each file replaced whole; then "/etc/curUID.conf" and the
// cache's stamps.
#define TAVO_MODULE "user_db_dump"
#include "tavo/error.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "tavo/bdb_records.h"
#include "tavo/replace_file.h"
#include "tavo/syslog.h"
#include "tavo/unique_fd.h"
#include "tavo/user_db.h"
#include "tavosdk/conffile.h"

namespace {

constexpr const char *kSmbConfDir = "/usr/tavo/etc";
constexpr const char *kSmbPrivateDir = "/usr/tavo/etc/private";

// The four text files, each with the mode it must have whatever the umask:
// the two that hold password hashes are readable by root only.
struct TextFile {
  const char *path;
  mode_t mode;
  tavo::FileReplacer out;
};

// Makes dir with exactly mode when it is missing.
[[nodiscard]] bool MakeDirectory(const char *dir, mode_t mode) {
  if (::mkdir(dir, mode) == 0) return ::chmod(dir, mode) == 0;
  return errno == EEXIST && tavo::IsDirectory(dir);
}

// The code for a failed write, flush or sync.
int WriteError(int err) { return err == ENOSPC ? ERR_NO_SPACE : ERR_WRITE_FAILED; }

// Gives "/etc/curUID.conf" mode 0644 before the key setter rewrites it (the
// setter keeps the mode of the file it replaces): a missing file is made
// empty with that mode, an existing one is set to it.
[[nodiscard]] bool PrepareCurUid() {
  tavo::UniqueFd fd(::open(tavo::kCurUidPath, O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd) {
    if (errno != ENOENT) return false;
    tavo::FileReplacer out;
    return out.CreateWithMode(tavo::kCurUidPath, 0644) && out.Finish() && out.Commit();
  }
  struct stat st;
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  return (st.st_mode & 07777) == 0644 || ::fchmod(fd.get(), 0644) == 0;
}

// Writes the record of store under upper (a local user) as a line of out.
// An absent record writes nothing; what to log then is given by missing
// (null: nothing). False when the record cannot be read or written.
[[nodiscard]] bool CopyLine(TAVOBDB *store, const std::string &upper, tavo::FileReplacer &out,
                            const char *missing) {
  std::string line;
  if (tavo::GetRecord(store, upper, line) < 0) {
    if (TLIBErrGet() != ERR_NOT_FOUND) return false;
    if (missing != nullptr)
      tavo::SysLog(LOG_ERR, "%s:%d TAVOBDbGet(pUserDb->%s) [%s] failed. tavoerr=0x%04X", TAVO_MODULE,
                   __LINE__, missing, upper.c_str(), static_cast<unsigned>(TLIBErrGet()));
    return true;
  }
  line += '\n';
  if (!out.Write(line)) {
    TAVO_ERR(WriteError(errno));
    return false;
  }
  return true;
}

// Walks ".uid" in key order and writes each local user's lines. *last_key
// becomes the last uid key read (stays empty when there was none).
[[nodiscard]] bool WriteUsers(TAVOUSERDB *db, TextFile *files, std::string *last_key) {
  tavo::CursorRecord record;
  if (TAVOBDbCursorSetType(db->pPWDUID, TAVO_BDB_CURSOR_FIRST) < 0) {
    tavo::SysLog(LOG_ERR, "%s:%d TAVOBDbCursorSetType() failed, tavoerr=0x%04X", TAVO_MODULE, __LINE__,
                 static_cast<unsigned>(TLIBErrGet()));
    return false;
  }
  bool first = true;
  for (;;) {
    if (record.Read(db->pPWDUID, 1) < 0) {
      if (TLIBErrGet() == ERR_NO_MORE_RECORDS) return true;
      tavo::SysLog(LOG_ERR, "%s:%d TAVOBDbCursorGet() failed! tavoerr=0x%04X", TAVO_MODULE, __LINE__,
                   static_cast<unsigned>(TLIBErrGet()));
      return false;
    }
    *last_key = record.Key();
    const std::string upper = record.Value();
    if (!tavo::IsDomainName(upper)) {
      if (!CopyLine(db->pPWDName, upper, files[0].out, "pPWDName") ||
          !CopyLine(db->pPWDShadow, upper, files[1].out, "pPWDShadow") ||
          !CopyLine(db->pPWDMail, upper, files[2].out, nullptr) ||
          !CopyLine(db->pPWDSMB, upper, files[3].out, nullptr))
        return false;
    }
    if (first) {
      first = false;
      if (TAVOBDbCursorSetType(db->pPWDUID, TAVO_BDB_CURSOR_NEXT) < 0) {
        tavo::SysLog(LOG_ERR, "%s:%d TAVOBDbCursorSetType() failed. tavoerr=0x%04X", TAVO_MODULE, __LINE__,
                     static_cast<unsigned>(TLIBErrGet()));
        return false;
      }
    }
  }
}

// Writes the four temporary files whole and synced. False with the code in
// the error state.
[[nodiscard]] bool WriteTemporaries(TAVOUSERDB *db, TextFile *files, std::string *last_key) {
  if (!MakeDirectory(kSmbConfDir, 0755) || !MakeDirectory(kSmbPrivateDir, 0700)) {
    tavo::SysLog(LOG_ERR, "%s:%d fail to open file[%s]", TAVO_MODULE, __LINE__, kSmbPrivateDir);
    TAVO_ERR(ERR_OPEN_FAILED);
    return false;
  }
  for (int i = 0; i < 4; ++i) {
    if (!files[i].out.CreateWithMode(files[i].path, files[i].mode)) {
      tavo::SysLog(LOG_ERR, "%s:%d fail to open file[%s.tmp]", TAVO_MODULE, __LINE__, files[i].path);
      TAVO_ERR(ERR_OPEN_FAILED);
      return false;
    }
  }
  if (!files[2].out.Write(std::string(tavo::kMailHeader) + "\n")) {
    TAVO_ERR(WriteError(errno));
    return false;
  }
  if (!WriteUsers(db, files, last_key)) return false;
  for (int i = 0; i < 4; ++i) {
    if (!files[i].out.Finish()) {
      const int err = errno;
      tavo::SysLog(LOG_ERR, "%s:%d fflush failed!! errno=%d/%m", TAVO_MODULE, __LINE__, err);
      TAVO_ERR(WriteError(err));
      return false;
    }
  }
  return true;
}

int Dump(TAVOUSERDB *db) {
  TextFile files[] = {
      {tavo::kPasswdPath, 0644, {}},
      {tavo::kShadowPath, 0600, {}},
      {tavo::kMailPath, 0644, {}},
      {tavo::kSmbPasswdPath, 0600, {}},
  };
  std::string last_key;
  // A dump a killed process left marked is finished first, so that its
  // mark never vouches for this dump's temporary files while they are
  // being written.
  if (tavo::FinishMarkedDump(tavo::kUserDumpMark) < 0) return -1;
  const bool written = WriteTemporaries(db, files, &last_key);
  const bool ok = tavo::ReplaceDumpedFiles(tavo::kUserCache, db, written);
  if (!ok) return -1;
  if (!last_key.empty()) {
    char uid[16];
    std::snprintf(uid, sizeof uid, "%d", std::atoi(last_key.c_str()));
    if (!PrepareCurUid()) {
      tavo::SysLog(LOG_ERR, "%s:%d fail to open file[%s]", TAVO_MODULE, __LINE__, tavo::kCurUidPath);
      TAVO_ERR(ERR_OPEN_FAILED);
      return -1;
    }
    if (TLIBFileSetKeyValue(tavo::kCurUidPath, "UID", uid, "%s=%s\n") < 0) return -1;
  }
  if (UserDbConfSyncTimeSet(db) < 0) {
    tavo::SysLog(LOG_ERR, "%s:%d UserDbConfSyncTimeSet() failed! tavoerr=0x%04X", TAVO_MODULE, __LINE__,
                 static_cast<unsigned>(TLIBErrGet()));
    return -1;
  }
  return tavo::CacheOnDiskCurrent(tavo::kUserCache, db) ? 0 : -1;
}

}  // namespace

extern "C" int TAVOUserDBDump(TAVOUSERDB *db) {
  if (db == nullptr || db->pPWDName == nullptr || db->pPWDUID == nullptr || db->pPWDShadow == nullptr ||
      db->pPWDMail == nullptr || db->pPWDSMB == nullptr) {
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

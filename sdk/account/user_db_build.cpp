// Filling the user cache from the text files: /etc/passwd into the name and
// uid stores, the domain's accounts, then /etc/shadow, /etc/mail and the
// smbpasswd file, and finally the stamps that make the cache current.
#define TAVO_MODULE "user_db_build"
#include "tavo/error.h"

#include <cerrno>
#include <cstdlib>
#include <new>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "tavo/bdb_records.h"
#include "tavo/line_reader.h"
#include "tavo/syslog.h"
#include "tavo/user_db.h"

namespace {

// Room for an upper-cased name in a build.
constexpr int kBuildNameSize = 493;

// The upper-cased names of one build: the four files name the same users,
// so each name is upper-cased once.
class UpperNames {
 public:
  // The upper case of name in *upper; false with the code in the error
  // state when it cannot be made or does not fit.
  [[nodiscard]] bool Get(const std::string &name, std::string *upper) {
    if (const auto it = known_.find(name); it != known_.end()) {
      *upper = it->second;
      return true;
    }
    if (!TAVO_UPPER_NAME(name.c_str(), *upper, kBuildNameSize)) return false;
    known_.emplace(name, *upper);
    return true;
  }

 private:
  std::unordered_map<std::string, std::string> known_;
};

[[nodiscard]] int PasswdLine(TAVOUSERDB *db, std::string_view line, UpperNames &names) {
  tavo::IdLineFields f;
  if (!tavo::SplitIdLine(line, &f)) return 0;
  std::string upper;
  if (!names.Get(std::string(f.name), &upper)) return -1;
  int32_t uid = 0;
  if (!tavo::ParseIdField(std::string(f.id), &uid)) {
    TAVO_ERR(ERR_BAD_FORMAT);
    return -1;
  }
  if (tavo::SetRecord(db->pPWDName, upper, line) < 0 ||
      tavo::SetRecord(db->pPWDUID, tavo::UidKey(uid), upper) < 0) {
    tavo::SysLog(LOG_ERR, "%s:%d TAVOBDbSet() failed! tavoerr=0x%04X", TAVO_MODULE, __LINE__,
                 static_cast<unsigned>(TLIBErrGet()));
    return -1;
  }
  return 0;
}

// /etc/passwd into ".name" (upper name -> line) and ".uid" (uid -> upper
// name).
[[nodiscard]] int UserDBPasswdBuild(TAVOUSERDB *db, UpperNames &names) {
  tavo::FilePtr fp = tavo::OpenForReading(tavo::kPasswdPath);
  if (!fp) {
    TAVO_ERR(ERR_OPEN_FAILED);
    return -1;
  }
  tavo::LineReader reader(fp.get());
  std::string_view line;
  while (reader.Next(&line)) {
    if (line.empty() || line[0] == '#') continue;
    if (PasswdLine(db, tavo::ChompLine(line), names) < 0) return -1;
  }
  if (reader.failed()) {
    tavo::SysLog(LOG_ERR, "%s:%d feof failed. errno=%d/%m", TAVO_MODULE, __LINE__, errno);
    TAVO_ERR(ERR_IO_FAILED);
    return -1;
  }
  return 0;
}

int Build(TAVOUSERDB *db) {
  for (const tavo::UserStore &store : tavo::kUserStores) {
    if (tavo::ClearStore(db->*store.member) < 0) return -1;
  }
  UpperNames names;
  if (UserDBPasswdBuild(db, names) < 0) {
    tavo::SysLog(LOG_ERR, "%s:%d UserDBPasswdBuild() failed! tavoerr=0x%04X", TAVO_MODULE, __LINE__,
                 static_cast<unsigned>(TLIBErrGet()));
    return -1;
  }
  if (UserDBDomainBuild(db->pPWDName) < 0) {
    tavo::SysLog(LOG_ERR, "%s:%d UserDBDomainBuild() failed! tavoerr=0x%04X", TAVO_MODULE, __LINE__,
                 static_cast<unsigned>(TLIBErrGet()));
    return -1;
  }
  struct LineFile {
    tavo::NamedLineFile file;
    TAVOBDB *store;
  };
  const LineFile files[] = {
      {{tavo::kShadowPath, ':', "user", true}, db->pPWDShadow},
      {{tavo::kMailPath, '=', "user", false}, db->pPWDMail},
      {{tavo::kSmbPasswdPath, ':', "user", true}, db->pPWDSMB},
  };
  const tavo::UpperFn upper_of = [&names](const std::string &name, std::string *upper) {
    return names.Get(name, upper);
  };
  for (const LineFile &file : files) {
    if (tavo::BuildNamedLines(file.file, file.store, upper_of) < 0) {
      tavo::SysLog(LOG_ERR, "%s:%d UserDBGetLineBuild() failed! tavoerr=0x%04X", TAVO_MODULE, __LINE__,
                   static_cast<unsigned>(TLIBErrGet()));
      return -1;
    }
  }
  if (UserDbConfSyncTimeSet(db) < 0) {
    tavo::SysLog(LOG_ERR, "%s:%d UserDbConfSyncTimeSet() failed! tavoerr=0x%04X", TAVO_MODULE, __LINE__,
                 static_cast<unsigned>(TLIBErrGet()));
    return -1;
  }
  return 0;
}

}  // namespace

extern "C" int TAVOUserDBBuild(TAVOUSERDB *db) {
  if (db == nullptr) {
    TAVO_ERR(ERR_BAD_PARAMETER);
    return -1;
  }
  for (const tavo::UserStore &store : tavo::kUserStores) {
    if (db->*store.member == nullptr) {
      TAVO_ERR(ERR_BAD_PARAMETER);
      return -1;
    }
  }
  try {
    return Build(db);
  } catch (const std::bad_alloc &) {
    TAVO_ERR(ERR_OUT_OF_MEMORY);
    return -1;
  }
}

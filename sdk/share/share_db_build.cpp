// Filling the share database from smb.conf: each reserved section as its
// list of lines, each share section as a share record, then the stamp of
// smb.conf's modification time.
#define TAVO_MODULE "share_db_build"
#include "tavo/error.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "tavo/line_reader.h"
#include "tavo/share_db.h"
#include "tavo/smb_conf.h"
#include "tavo/smb_conf_line.h"
#include "tavo/syslog.h"
#include "tavo/user_record.h"
#include "tavosdk/conffile.h"
#include "tavosdk/strutil.h"

namespace {

// kNone holds before the first header and after each Finish, kSkip for a section whose header or a
// line failed; lines in either state are dropped and nothing is stored for them.
enum class Kind { kNone, kReserved, kShare, kSkip };

// Collects one section at a time, lines of a reserved section in list_ and settings of a share
// section in hash_, and stores it when the next header arrives or Finish is called, so Finish must
// follow the last line of the file.
class Builder {
 public:
  explicit Builder(TAVOSHAREDB *db) : db_(db) {}
  Builder(const Builder &) = delete;
  Builder &operator=(const Builder &) = delete;
  ~Builder() {
    TLIBSzListFree(list_);
    TLIBSzHashFree(hash_);
  }

  // Must succeed before any other call; the destructor frees whichever of the two was allocated.
  [[nodiscard]] bool Init() {
    list_ = PtlTLIBSzListAlloc(512);
    hash_ = TLIBSzHashAlloc(1024);
    return list_ != nullptr && hash_ != nullptr;
  }

  // A section header: the section in progress is stored, the new one begun.
  void Header(const std::string &line) {
    // The previous section is stored before list_ and hash_ are cleared for the new one.
    Finish();
    char name[TAVO_SHARE_SECTION_NAME_SIZE];
    if (TAVOShareParseSectionName(line.c_str(), name, sizeof name) < 0) {
      tavo::SysLog(LOG_ERR, "%s:%d Failed to parse section name[%s], tavoerr=0x%04X", TAVO_MODULE, __LINE__,
                   line.c_str(), static_cast<unsigned>(TLIBErrGet()));
      kind_ = Kind::kSkip;
      return;
    }
    name_ = name;
    if (TAVOShareSectionTypeGet(name) == TAVO_SECTION_RESERVED) {
      // The section name becomes entry 0 of the list, which TAVOListDBSet writes back as the
      // "[name]" header.
      if (TLIBSzListPush(&list_, name) < 0) {
        tavo::SysLog(LOG_ERR, "%s:%d TLIBSzListPush [%s] failed!! tavoerr=0x%04X", TAVO_MODULE, __LINE__,
                     name, static_cast<unsigned>(TLIBErrGet()));
        kind_ = Kind::kSkip;
        return;
      }
      kind_ = Kind::kReserved;
    } else {
      kind_ = Kind::kShare;
    }
  }

  // Any other line, in the section in progress.
  void Line(std::string &line) {
    if (kind_ == Kind::kNone || kind_ == Kind::kSkip) return;
    // One line that cannot be trimmed or added drops the whole section: its collected data is
    // cleared and the rest of its lines are skipped.
    if (TLIBStrTrimSpace(line.data(), nullptr) < 0 || !AddLine(line.c_str())) {
      tavo::SysLog(LOG_ERR, "%s:%d Failed to set section data. section[%s], tavoerr=0x%04X", TAVO_MODULE,
                   __LINE__, name_.c_str(), static_cast<unsigned>(TLIBErrGet()));
      Clear();
      kind_ = Kind::kSkip;
    }
  }

  // Stores the section in progress, if any.
  void Finish() {
    // A section that cannot be stored is only logged, so one bad section does not stop the build.
    if (kind_ == Kind::kReserved || kind_ == Kind::kShare) {
      if (!SetOne()) {
        tavo::SysLog(LOG_ERR, "%s:%d ShareDBSetOne() failed! tavoerr=0x%04X", TAVO_MODULE, __LINE__,
                     static_cast<unsigned>(TLIBErrGet()));
      }
    }
    Clear();
    kind_ = Kind::kNone;
  }

 private:
  void Clear() {
    TLIBSzListClear(list_);
    TLIBSzHashClear(hash_);
  }

  // A reserved section keeps every line, empty ones too; a share section
  // takes "key = value" lines and refuses any other non-empty line.
  [[nodiscard]] bool AddLine(const char *trimmed) {
    // Reserved lines are kept trimmed, empty ones included, so blank lines survive the write back.
    if (kind_ == Kind::kReserved) return TLIBSzListPush(&list_, trimmed) >= 0;
    if (*trimmed == '\0') return true;
    // The key ends at the first "=": "path = /a=b" gives the key "path" and the value "/a=b".
    const char *eq = std::strchr(trimmed, '=');
    if (eq == nullptr) {
      TAVO_ERR(ERR_BAD_FORMAT);
      return false;
    }
    std::string key(trimmed, static_cast<std::size_t>(eq - trimmed));
    std::string value(eq + 1);
    if (TLIBStrTrimSpace(key.data(), nullptr) < 0 || TLIBStrTrimSpace(value.data(), nullptr) < 0)
      return false;
    // The trim works in place on the C string, so each string is cut to the trimmed length.
    key.resize(std::strlen(key.c_str()));
    value.resize(std::strlen(value.c_str()));
    // A line such as " = x" has an empty key and refuses the section.
    if (key.empty()) {
      TAVO_ERR(ERR_BAD_FORMAT);
      return false;
    }
    return TLIBSzHashSetValue(&hash_, key.c_str(), value.c_str()) >= 0;
  }

  [[nodiscard]] bool SetOne() {
    if (kind_ == Kind::kReserved) {
      // Header pushes the name, so a reserved section normally holds at least one entry here.
      if (list_->count == 0) {
        TAVO_ERR(ERR_BAD_FORMAT);
        return false;
      }
      if (TAVOListDBSet(db_, name_.c_str(), list_) < 0) {
        tavo::SysLog(LOG_ERR, "%s:%d TAVOListDBSet [%s] failed. tavoerr=0x%04X", TAVO_MODULE, __LINE__,
                     name_.c_str(), static_cast<unsigned>(TLIBErrGet()));
        return false;
      }
      return true;
    }
    // A share section without any "key = value" line is refused.
    if (hash_->count == 0) {
      TAVO_ERR(ERR_BAD_FORMAT);
      return false;
    }
    if (!OpenAccounts()) return false;
    const tavo::SharePtr share(tavo::ShareFromSection(name_.c_str(), hash_, user_db_.get(), group_db_.get()));
    if (!share) {
      tavo::SysLog(LOG_ERR, "%s:%d ShareAllocFromConf [%s] failed. tavoerr=0x%04X", TAVO_MODULE, __LINE__,
                   name_.c_str(), static_cast<unsigned>(TLIBErrGet()));
      return false;
    }
    if (TAVOShareDBSet(db_, nullptr, share.get()) < 0) {
      tavo::SysLog(LOG_ERR, "%s:%d TAVOShareDBSet failed. tavoerr=0x%04X", TAVO_MODULE, __LINE__,
                   static_cast<unsigned>(TLIBErrGet()));
      return false;
    }
    return true;
  }

  // The user and group databases that clean the share lists, opened once
  // for the whole build at its first share.
  [[nodiscard]] bool OpenAccounts() {
    // Only a null pointer is reopened, so a failed open is tried again at the next share section;
    // a file with only reserved sections never opens them.
    if (!user_db_) user_db_.reset(TAVOUserDBOpen());
    if (!group_db_) group_db_.reset(TAVOGroupDBOpen());
    if (!user_db_ || !group_db_) {
      TAVO_ERR(ERR_OPEN_FAILED);
      return false;
    }
    return true;
  }

  TAVOSHAREDB *db_;
  TLIBSZLIST *list_ = nullptr;
  TLIBSZHASH *hash_ = nullptr;
  Kind kind_ = Kind::kNone;
  std::string name_;
  tavo::UserDbPtr user_db_{nullptr};
  tavo::GroupDbPtr group_db_{nullptr};
};

int Build(TAVOSHAREDB *db) {
  // The file stays open to the end so that fstat reads the modification time of the very file that
  // was parsed.
  tavo::FilePtr fp = tavo::OpenForReading(tavo::kSmbConfPath);
  if (!fp) {
    TAVO_ERR(ERR_OPEN_FAILED);
    return -1;
  }
  Builder builder(db);
  if (!builder.Init()) return -1;
  tavo::LineReader reader(fp.get());
  std::string line;
  while (tavo::NextSmbConfLine(reader, &line)) {
    if (TLIBFileIsSectionLine(line.c_str(), static_cast<int>(line.size())) == 1) {
      builder.Header(line);
    } else {
      builder.Line(line);
    }
  }
  // Stores the last section, which no following header would store.
  builder.Finish();
  // A read error is found only after the sections read so far were stored; the build then fails
  // without writing the stamp.
  if (reader.failed()) {
    tavo::SysLog(LOG_ERR, "%s:%d Fail to read the end of the file. errno=%d/%m", TAVO_MODULE, __LINE__,
                 errno);
    TAVO_ERR(ERR_IO_FAILED);
    return -1;
  }
  struct stat st;
  if (::fstat(fileno(fp.get()), &st) != 0) {
    tavo::SysLog(LOG_ERR, "%s:%d fstat() failed!! errno=%d/%m", TAVO_MODULE, __LINE__, errno);
    TAVO_ERR(ERR_STAT_FAILED);
    return -1;
  }
  // The stamp is written last, so only a build that reached the end of the file and stat'ed it
  // records it.
  if (TAVOBDbConfSyncTimeSet(db, static_cast<int32_t>(st.st_mtime)) < 0) {
    tavo::SysLog(LOG_ERR, "%s:%d TAVOBDbConfSyncTimeSet() failed!! tavoerr=0x%04X", TAVO_MODULE, __LINE__,
                 static_cast<unsigned>(TLIBErrGet()));
    return -1;
  }
  return 0;
}

}  // namespace

extern "C" int TAVOShareDBBuild(TAVOSHAREDB *db) {
  if (db == nullptr) {
    TAVO_ERR(ERR_BAD_PARAMETER);
    return -1;
  }
  // Allocation failures in strings during the build come out as ERR_OUT_OF_MEMORY instead of
  // escaping the C interface.
  try {
    return Build(db);
  } catch (const std::bad_alloc &) {
    TAVO_ERR(ERR_OUT_OF_MEMORY);
    return -1;
  }
}

// Appending one event record to the ring log file of a log class.
#define TAVO_MODULE "log_set"
#include "tavo/error.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <string_view>

#include "tavo/io.h"
#include "tavo/log_ring.h"
#include "tavo/owners.h"
#include "tavo/replace_file.h"
#include "tavo/syslog.h"
#include "tavosdk/account.h"
#include "tavosdk/conffile.h"
#include "tavosdk/log.h"

namespace {

namespace ring = tavo::logring;

struct LogClass {
  const char *path_key;
  const char *default_path;
  const char *size_key;
  int default_max;
  int size_class;
};

// Classes 1 to 8; class 4 has no file.
const LogClass *ClassOf(int logclass) {
  static const LogClass kClasses[] = {
      {"syslogfile", "/var/log/tavosys.log", "syslogfilesize_MAX", 131072, 1},
      {"syslogfile", "/var/log/tavosys.log", "syslogfilesize_MAX", 131072, 1},
      {"connlogfile", "/var/log/tavoconn.log", "connlogfilesize_MAX", 65536, 3},
      {nullptr, nullptr, nullptr, 0, 0},
      {"bkplogfile", "/var/log/tavobackup.log", "bkplogfilesize_MAX", 65536, 5},
      {"copylogfile", "/var/log/tavocopy.log", "copylogfilesize_MAX", 65536, 6},
      {"netbkplogfile", "/var/log/tavonetbkp.log", "netbkplogfilesize_MAX", 65536, 7},
      {"surlogfile", "/var/log/tavosur.log", "surlogfilesize_MAX", 65536, 8},
  };
  return &kClasses[logclass - 1];
}

constexpr const char *kDefaultConf =
    "syslogfile\t=\t\"/var/log/tavosys.log\"\n"
    "syslogfilesize_MAX\t=\t\"65536\"\n"
    "manlogfile\t=\t\"/var/log/tavoman1.log\"\n"
    "manlogfilesize_MAX\t=\t\"65536\"\n"
    "connlogfile\t=\t\"/var/log/tavoconn.log\"\n"
    "connlogfilesize_MAX\t=\t\"65536\"\n"
    "bkplogfile\t=\t\"/var/log/tavobackup.log\"\n"
    "bkplogfilesize_MAX\t=\t\"65536\"\n"
    "copylogfile\t=\t\"/var/log/tavocopy.log\"\n"
    "copylogfilesize_MAX\t=\t\"65536\"\n"
    "netbkplogfile\t=\t\"/var/log/tavonetbkp.log\"\n"
    "netbkplogfilesize_MAX\t=\t\"65536\"\n"
    "surlogfile\t=\t\"/var/log/tavosur.log\"\n"
    "surlogfilesize_MAX\t=\t\"65536\"\n";

constexpr std::size_t kSizeBuffer = 11;
constexpr std::size_t kPathBuffer = 32;
constexpr std::size_t kUserMax = 255;
constexpr int kSmallestMax = ring::kHeaderSize + ring::kWrapMarkSize;
// How often a writer opens anew because a cut renamed the file it had open.
constexpr int kReopenTries = 5;

// The maximum size in force: set by each write before it writes.
int g_max_size = 0;

int Fail(int code) {
  TAVO_ERR(code);
  return -1;
}

// Writes the default configuration, mode 0644, through its temporary file.
bool WriteDefaultConf() {
  tavo::FileReplacer out;
  if (!out.CreateWithMode(TAVO_LOG_CONF, 0644)) return false;
  if (!out.Write(kDefaultConf) || !out.Finish()) {
    out.Remove();
    return false;
  }
  if (!out.Commit()) {
    out.Remove();
    return false;
  }
  return true;
}

// Reads key from the configuration into buf. 1 with a value, 0 without one
// (missing, or too long for the buffer), -1 when the file cannot be read.
int ConfValue(const char *key, char *buf, std::size_t size) {
  int got = TLIBFileGetKeyValue(TAVO_LOG_CONF, key, buf, static_cast<int>(size), 0);
  if (got > 0) return 1;
  if (got == 0) return 0;
  return TLIBErrGet() == ERR_BUFFER_TOO_SMALL ? 0 : -1;
}

// A maximum size from the configuration: decimal digits only, at least
// large enough for the header and a wrap mark.
bool ParseMax(const char *text, int *out) {
  if (*text == '\0') return false;
  long long v = 0;
  for (const char *p = text; *p != '\0'; ++p) {
    if (*p < '0' || *p > '9') return false;
    v = v * 10 + (*p - '0');
    if (v > 0x7fffffff) return false;
  }
  if (v < kSmallestMax) return false;
  *out = static_cast<int>(v);
  return true;
}

// The user name recorded: USERNAME, else the account of the effective uid,
// else empty; "root" shows as "admin"; at most 255 bytes.
std::string UserName() {
  std::string name;
  if (const char *env = std::getenv("USERNAME"); env != nullptr) {
    name = env;
  } else {
    TAVOUSER *user = nullptr;
    if (TAVOUserGetByUid(static_cast<int32_t>(::geteuid()), &user) == 0 && user != nullptr) {
      tavo::MallocPtr<TAVOUSER> owned = tavo::OwnMalloc(user);
      if (owned->szName != nullptr) name = owned->szName;
    }
  }
  if (name == "root") name = "admin";
  if (name.size() > kUserMax) name.resize(kUserMax);
  return name;
}

// Builds the record; false (ERR_BAD_PARAMETER) when it would not fit its
// 16-bit length.
bool BuildRecord(int type, uint32_t event, const char *const texts[4], std::string *out) {
  std::string_view program = program_invocation_short_name;
  std::string user = UserName();
  std::string_view fields[6] = {program, user};
  for (int i = 0; i < 4; ++i) {
    const char *t = texts[i] == nullptr ? "" : (*texts[i] == '\0' ? " " : texts[i]);
    fields[2 + i] = t;
  }
  std::size_t total = ring::kRecordHeaderSize;
  for (std::string_view f : fields) total += f.size();
  if (total > TAVO_LOG_RECORD_MAX) return false;
  out->assign(ring::kRecordHeaderSize, '\0');
  auto *h = reinterpret_cast<unsigned char *>(out->data());
  ring::Put16(h, static_cast<uint32_t>(total));
  ring::Put16(h + 2, static_cast<uint32_t>(type) & 0xffff);
  ring::Put32(h + 4, static_cast<uint32_t>(std::time(nullptr)));
  ring::Put16(h + 8, static_cast<uint32_t>(fields[0].size()));
  ring::Put16(h + 10, static_cast<uint32_t>(fields[1].size()));
  ring::Put32(h + 12, event);
  for (int i = 0; i < 4; ++i) ring::Put16(h + 16 + 2 * i, static_cast<uint32_t>(fields[2 + i].size()));
  for (std::string_view f : fields) out->append(f);
  return true;
}

// A ring open and locked for one write.
class Ring {
 public:
  explicit Ring(int fd) : fd_(fd) {}

  // Checks the magic (a fresh header when it is wrong) and reads start and
  // end (both 16 in the file when they cannot be read or lie outside the
  // file of file_size bytes). 0 or an error code.
  [[nodiscard]] int ReadHeader(off_t file_size) {
    unsigned char h[ring::kHeaderSize];
    int got = ring::ReadAt(fd_, h, sizeof h, 0);
    if (got < 0) return ERR_IO_FAILED;
    if (got == 0 || std::memcmp(h, "TAVO", 4) != 0) {
      if (!tavo::WriteAllAt(fd_, ring::FreshHeader(), 0)) {
        tavo::SysLog(LOG_ERR, "sdk/tavolog1: line 99");
        return ERR_WRITE_FAILED;
      }
      start_ = end_ = ring::kHeaderSize;
      return 0;
    }
    start_ = static_cast<int32_t>(ring::Get32(h + 8));
    end_ = static_cast<int32_t>(ring::Get32(h + 12));
    if (start_ < ring::kHeaderSize || end_ < ring::kHeaderSize || start_ > file_size || end_ > file_size) {
      start_ = end_ = ring::kHeaderSize;
      if (!ring::StoreField(fd_, 8, start_)) {
        tavo::SysLog(LOG_ERR, "sdk/tavolog1: line 104");
        return ERR_WRITE_FAILED;
      }
      if (!ring::StoreField(fd_, 12, end_)) {
        tavo::SysLog(LOG_ERR, "sdk/tavolog1: line 110");
        return ERR_WRITE_FAILED;
      }
    }
    return 0;
  }

  // Places the record, discarding the oldest records as needed. 0 or an
  // error code.
  [[nodiscard]] int Put(std::string_view record, int32_t max) {
    const auto n = static_cast<int32_t>(record.size());
    // Wrapped, then (after the discarding turns at the wrap mark) unwrapped:
    // two passes at most.
    for (int pass = 0; pass < 2; ++pass) {
      if (end_ >= start_) return PutUnwrapped(record, n, max);
      int32_t gap = start_ - end_;
      bool turned = false;
      while (gap <= n) {
        int32_t len = 0;
        int got = LengthAt(start_, &len);
        if (got < 0) return ERR_IO_FAILED;
        if (got == 0 || len == 0) {
          // The wrap mark: the oldest records now begin at 16.
          start_ = ring::kHeaderSize;
          turned = true;
          break;
        }
        if (len < ring::kRecordHeaderSize) return ERR_BAD_FORMAT;
        start_ += len;
        gap += len;
      }
      if (int code = StoreStart(); code != 0) return code;
      if (turned) continue;
      return WriteAndAdvance(record, end_, "sdk/tavolog1 : lline 432");
    }
    return ERR_BAD_FORMAT;
  }

 private:
  [[nodiscard]] int PutUnwrapped(std::string_view record, int32_t n, int32_t max) {
    if (static_cast<long long>(max) - end_ - ring::kWrapMarkSize >= n)
      return WriteAndAdvance(record, end_, "sdk/tavolog1 : line 335");
    static const char kMark[ring::kWrapMarkSize] = {0, 0};
    if (!tavo::WriteAllAt(fd_, std::string_view(kMark, sizeof kMark), end_)) {
      tavo::SysLog(LOG_ERR, "sdk/tavolog1 : lline 349");
      return ERR_WRITE_FAILED;
    }
    int32_t discarded = 0;
    while (discarded <= n) {
      if (start_ >= end_) {
        // Every record is gone: the ring starts over at 16.
        start_ = ring::kHeaderSize;
        break;
      }
      int32_t len = 0;
      int got = LengthAt(start_, &len);
      if (got < 0) return ERR_IO_FAILED;
      if (got == 0 || len < ring::kRecordHeaderSize) return ERR_BAD_FORMAT;
      start_ += len;
      discarded += len;
    }
    if (int code = StoreStart(); code != 0) return code;
    return WriteAndAdvance(record, ring::kHeaderSize, "sdk/tavolog1 : line 371");
  }

  // The two-byte length at offset: 1, 0 at the end of the file, -1 on a
  // read error.
  [[nodiscard]] int LengthAt(int32_t offset, int32_t *len) {
    unsigned char b[2];
    int got = ring::ReadAt(fd_, b, sizeof b, offset);
    if (got > 0) *len = static_cast<int32_t>(ring::Get16(b));
    return got;
  }

  // Stores start and syncs, before anything is written over the records
  // it no longer covers.
  [[nodiscard]] int StoreStart() {
    if (!ring::StoreField(fd_, 8, start_) || ::fdatasync(fd_) != 0) {
      tavo::SysLog(LOG_ERR, "sdk/tavolog1: line 160");
      return ERR_WRITE_FAILED;
    }
    return 0;
  }

  // Writes the record at offset, syncs, then stores the end after it.
  [[nodiscard]] int WriteAndAdvance(std::string_view record, int32_t offset, const char *message) {
    if (!tavo::WriteAllAt(fd_, record, offset) || ::fdatasync(fd_) != 0) {
      tavo::SysLog(LOG_ERR, "%s", message);
      return ERR_WRITE_FAILED;
    }
    end_ = offset + static_cast<int32_t>(record.size());
    if (!ring::StoreField(fd_, 12, end_)) {
      tavo::SysLog(LOG_ERR, "sdk/tavolog1: line 138");
      return ERR_WRITE_FAILED;
    }
    return 0;
  }

  int fd_;
  int32_t start_ = ring::kHeaderSize;
  int32_t end_ = ring::kHeaderSize;
};

// Writes the record into the ring at path of maximum max.
int WriteRecord(const char *path, int max, std::string_view record) {
  if (static_cast<long long>(record.size()) > static_cast<long long>(max) - kSmallestMax)
    return Fail(ERR_BAD_PARAMETER);
  tavo::UniqueFd fd;
  struct stat st;
  for (int attempt = 0;; ++attempt) {
    int code = 0;
    fd = ring::Open(path, O_RDWR | O_CREAT, &code);
    if (!fd) {
      tavo::SysLog(LOG_ERR, "logfile %s open error while writing!", path);
      return Fail(code);
    }
    // A writer that cannot have the lock never writes unlocked: another
    // writer may be in the middle of the ring.
    if (!ring::Lock(fd.get(), LOCK_EX)) {
      tavo::SysLog(LOG_ERR, "logfile %s is locked, record not written", path);
      return Fail(ERR_LOCK_FAILED);
    }
    if (ring::StillNamed(path, fd.get(), &st)) break;
    if (attempt == kReopenTries) return Fail(ERR_OPEN_FAILED);
  }
  Ring ring_file(fd.get());
  if (int code = ring_file.ReadHeader(st.st_size); code != 0) return Fail(code);
  if (int code = ring_file.Put(record, max); code != 0) return Fail(code);
  // The file's mode is 0600 whatever the umask it was made under.
  if ((st.st_mode & 07777) != 0600 && ::fchmod(fd.get(), 0600) != 0) return Fail(ERR_WRITE_FAILED);
  if (fd.close() != 0) return Fail(ERR_WRITE_FAILED);
  return 0;
}

}  // namespace

extern "C" int TAVOLogSet(int logclass, int type, uint32_t event, const char *text1, const char *text2,
                          const char *text3, const char *text4) {
  if (logclass <= 0 || logclass > 8) {
    tavo::SysLog(LOG_ERR, "logclass error!");
    return Fail(ERR_BAD_PARAMETER);
  }
  if (logclass == 4) return Fail(ERR_BAD_PARAMETER);
  const LogClass &cls = *ClassOf(logclass);

  struct stat st;
  if (::lstat(TAVO_LOG_CONF, &st) != 0) {
    if (errno != ENOENT || !WriteDefaultConf()) return Fail(ERR_OPEN_FAILED);
    g_max_size = cls.default_max;
    if (TAVOLogChangeSize(g_max_size, cls.size_class) != 0)
      tavo::SysLog(LOG_ERR, "%s(%d): log class %d not cut", "TAVOLogSet", __LINE__, cls.size_class);
  } else {
    if (logclass >= 3) tavo::SysLog(LOG_INFO, "TAVO : log file %s opened", TAVO_LOG_CONF);
    char size[kSizeBuffer];
    int got = ConfValue(cls.size_key, size, sizeof size);
    if (got < 0) return -1;
    g_max_size = cls.default_max;
    if (got > 0 && ParseMax(size, &g_max_size)) {
      if (TAVOLogChangeSize(g_max_size, cls.size_class) != 0)
        tavo::SysLog(LOG_ERR, "%s(%d): log class %d not cut", "TAVOLogSet", __LINE__, cls.size_class);
    }
  }

  char configured[kPathBuffer];
  int got = ConfValue(cls.path_key, configured, sizeof configured);
  if (got < 0) return -1;
  const char *path = got > 0 && configured[0] == '/' ? configured : cls.default_path;

  const char *const texts[4] = {text1, text2, text3, text4};
  std::string record;
  if (!BuildRecord(type, event, texts, &record)) return Fail(ERR_BAD_PARAMETER);
  return WriteRecord(path, g_max_size, record);
}

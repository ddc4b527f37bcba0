// Cutting a ring log file to a new maximum, keeping its newest records whole.
#define TAVO_MODULE "log_change_size"
#include "tavo/error.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "tavo/io.h"
#include "tavo/log_ring.h"
#include "tavo/syslog.h"
#include "tavosdk/log.h"

namespace {

namespace ring = tavo::logring;

constexpr int kOpenRetries = 10;
constexpr std::size_t kNameSize = 1024;
constexpr int kSmallestMax = ring::kHeaderSize + ring::kWrapMarkSize;

// Counts the cuts of this process, so each new file has a name of its own.
int g_cut_count = 0;

const char *DefaultPath(int logclass) {
  switch (logclass) {
    case 1:
      return "/var/log/tavosys.log";
    case 2:
      return "/var/log/tavoman1.log";
    case 3:
      return "/var/log/tavoconn.log";
    case 5:
      return "/var/log/tavobackup.log";
    case 6:
      return "/var/log/tavocopy.log";
    case 7:
      return "/var/log/tavonetbkp.log";
    case 8:
      return "/var/log/tavosur.log";
    default:
      return nullptr;
  }
}

int Fail(int code) {
  TAVO_ERR(code);
  return -1;
}

// Makes the new file beside path exclusively (a stale one of the same name,
// of whatever kind, is removed first), mode 0600 whatever the umask.
tavo::UniqueFd CreateNew(const std::string &name) {
  tavo::UniqueFd fd;
  for (int attempt = 0;; ++attempt) {
    if (::unlink(name.c_str()) != 0 && errno != ENOENT) return fd;
    fd.reset(::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600));
    if (fd) break;
    if (attempt == kOpenRetries) return fd;
    ::sleep(1);
  }
  if (::fchmod(fd.get(), 0600) != 0) {
    fd.reset();
    ::unlink(name.c_str());
  }
  return fd;
}

// Cuts the ring at path to newmax bytes, dropping its oldest records.
int Cut(const char *path, int newmax) {
  int code = 0;
  tavo::UniqueFd old = ring::Open(path, O_RDONLY, &code);
  if (!old) return Fail(code);
  if (!ring::Lock(old.get(), LOCK_EX)) return Fail(ERR_LOCK_FAILED);
  std::string image;
  if (!tavo::ReadAll(old.get(), &image)) return Fail(ERR_IO_FAILED);
  std::vector<ring::Span> records;
  // A file without the magic holds no records: it is cut to a fresh header.
  if (image.size() >= static_cast<std::size_t>(ring::kHeaderSize) && image.compare(0, 4, "TAVO") == 0) {
    int bad = ring::Parse(image, &records);
    if (bad != 0) {
      tavo::SysLog(LOG_ERR, "%s(%d): ring %s cannot be walked, not cut", "TAVOLogChangeSize", __LINE__, path);
      return Fail(bad);
    }
  }
  // The oldest records go until the rest fit under the new maximum behind
  // the header. In a packed ring that is dropping the file's excess; in a
  // wrapped one the free gap and the tail before the wrap mark are not
  // records, so counting them as such would drop records that fit.
  long long held = 0;
  for (const ring::Span &r : records) held += r.length;
  std::size_t first = 0;
  while (first < records.size() && ring::kHeaderSize + held > newmax) held -= records[first++].length;

  // Every kept record is copied whole, whatever its length.
  std::string content = ring::FreshHeader();
  for (std::size_t i = first; i < records.size(); ++i)
    content.append(image, static_cast<std::size_t>(records[i].offset),
                   static_cast<std::size_t>(records[i].length));
  ring::Put32(reinterpret_cast<unsigned char *>(content.data()) + 12, static_cast<uint32_t>(content.size()));

  char name[kNameSize];
  int n = std::snprintf(name, sizeof name, "%s%d-%d", path, static_cast<int>(::getpid()), g_cut_count++);
  if (n < 0 || static_cast<std::size_t>(n) >= sizeof name) return Fail(ERR_BAD_PARAMETER);
  tavo::UniqueFd fresh = CreateNew(name);
  if (!fresh) return Fail(ERR_OPEN_FAILED);
  if (!tavo::WriteAll(fresh.get(), content) || ::fsync(fresh.get()) != 0 || fresh.close() != 0) {
    tavo::SysLog(LOG_ERR, "sdk/tavolog1 : line %d", 162);
    ::unlink(name);
    return Fail(ERR_WRITE_FAILED);
  }
  // The lock on the old file is held until the new one is in place: a
  // writer that waited for it then finds the path renamed and opens anew.
  if (::rename(name, path) != 0) {
    ::unlink(name);
    return Fail(ERR_RENAME_FAILED);
  }
  return 0;
}

}  // namespace

extern "C" int TAVOLogChangeSize(int newmax, int logclass) {
  const char *path = DefaultPath(logclass);
  if (path == nullptr) return 0;
  if (newmax < kSmallestMax) return Fail(ERR_BAD_PARAMETER);
  struct stat st;
  if (::lstat(path, &st) != 0) {
    if (errno != ENOENT) return Fail(ERR_OPEN_FAILED);
    tavo::SysLog(LOG_ERR, "TAVOLogChangeSize : logfile %s not existed", path);
    return 0;
  }
  if (st.st_size <= newmax) return 0;
  return Cut(path, newmax);
}

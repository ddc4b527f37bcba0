// zapper: the web file manager's delete CGI.
//
// The answering process reads the request (the folder "path", the
// "selected_entries" in the entry-list form, "id" and "time_stamp"), forks
// and answers the browser at once with a redirect to the progress page
// "./zapclock.cgi?time_stamp=<time stamp, percent-encoded>". The worker (the
// child) leaves the request, checks the user's privilege and the folder,
// switches to the user's identity, removes each entry with "/bin/rm -rf"
// and reports in its status file, which the progress page reads:
//
//   Status=<3 running, 1 done, 2 failed, 7 refused for an unknown user>
//   ErrAll=<error kind: 1 none, 2 no permission, 3 read-only, 4 not found,
//           5 stopped, 6 some entries failed, 7 internal, 8 refused>
//   ErrEach=<a failed entry, as requested, line-encoded>   (one per entry)
//   PID=<the worker's process id>
//
// SIGTERM to the worker stops it (and the removal it runs): the status
// becomes 2 with kind 5.
//
// Exit values: 0 after the redirect; -1 for a request without a user,
// a time stamp too long for the redirect, or a failed fork (each answered
// with an error page, no worker); in the worker 0 after success, -1 after a
// failure, -2 when the user has no account.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/webfm.h"
#include "tavo/syslog.h"
#include "tavosdk/base.h"
#include "tavosdk/szlist.h"

namespace {

using tavo::SysLog;

constexpr int kPathSize = 128;       // the status file's path and its "%s.tmp"
constexpr int kFullPathSize = 4095;  // the folder's and an entry's full path
constexpr int kLineSize = 4095;      // one status-file line
constexpr int kQuerySize = 128;      // the redirect's query

// The status record, written whole at each report. The SIGTERM handler
// reads it and writes the file, so every change to the failed-entries list
// and every status write from the main flow happens with SIGTERM blocked.
volatile sig_atomic_t g_status = 0;
volatile sig_atomic_t g_err_all = 0;
volatile sig_atomic_t g_pid = 0;
TLIBSZLIST *volatile g_err_each = nullptr;

// The status file's path and its temporary name, built before the handler
// may use them (g_path_ready), and whether the worker leads a process group
// of its own, so that signalling its group reaches only it and its children.
char g_status_path[kPathSize];
char g_tmp_path[kPathSize];
volatile sig_atomic_t g_path_ready = 0;
volatile sig_atomic_t g_own_group = 0;

// Blocks SIGTERM for a scope.
class TermBlock {
 public:
  TermBlock() {
    sigset_t term;
    sigemptyset(&term);
    sigaddset(&term, SIGTERM);
    (void)sigprocmask(SIG_BLOCK, &term, &old_);
  }
  ~TermBlock() { (void)sigprocmask(SIG_SETMASK, &old_, nullptr); }
  TermBlock(const TermBlock &) = delete;
  TermBlock &operator=(const TermBlock &) = delete;

 private:
  sigset_t old_;
};

// Appends text to buf (at most cap bytes in all); returns the new length.
size_t Put(char *buf, size_t len, size_t cap, const char *text) {
  while (*text != '\0' && len < cap) buf[len++] = *text++;
  return len;
}

// Appends value in decimal, formatted by hand (async-signal-safe).
size_t PutInt(char *buf, size_t len, size_t cap, long value) {
  char digits[24];
  size_t n = 0;
  unsigned long v = value < 0 ? 0UL - static_cast<unsigned long>(value) : static_cast<unsigned long>(value);
  do {
    digits[n++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v != 0);
  if (value < 0 && len < cap) buf[len++] = '-';
  while (n > 0 && len < cap) buf[len++] = digits[--n];
  return len;
}

bool WriteWhole(int fd, const char *data, size_t len) {
  while (len > 0) {
    ssize_t n = ::write(fd, data, len);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    len -= static_cast<size_t>(n);
  }
  return true;
}

// Writes one line "<key><value>\n" (the value cut so that the whole line,
// its line feed included, fits kLineSize - 1 bytes).
bool WriteLine(int fd, char *line, const char *key, long number, const char *text, size_t *len_out) {
  const size_t cap = kLineSize - 2;  // room for the line feed and a NUL
  size_t len = Put(line, 0, cap, key);
  if (text != nullptr)
    len += WfmLineEncodeTo(line + len, cap - len, text);
  else
    len = PutInt(line, len, cap, number);
  line[len++] = '\n';
  line[len] = '\0';
  *len_out = len;
  return WriteWhole(fd, line, len);
}

// Writes the status file whole: "%s.tmp" made afresh (a stale one, a
// planted link included, removed first; created exclusively, never through
// a link, mode 0600) in the private folder, synced, then renamed over the
// path. in_handler: called from the SIGTERM handler, which only makes
// async-signal-safe calls (no folder check, no log, no allocation).
bool WriteStatusFile(bool in_handler) {
  if (g_path_ready == 0) {
    if (!in_handler) SysLog(LOG_ERR, "(%d): bad param,  szPath=%s", 255, "(null)");
    return false;
  }
  if (!in_handler && WfmCreateTmpDir("/tmp") < 0) {
    SysLog(LOG_ERR, "(%d): failed to create tmp path for webfm, path=/tmp", 260);
    return false;
  }
  if (::unlink(g_tmp_path) != 0 && errno != ENOENT && !in_handler)
    SysLog(LOG_ERR, "(%d): failed to remove %s, errno=%s", 267, g_tmp_path, std::strerror(errno));
  const int fd = ::open(g_tmp_path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    if (!in_handler)
      SysLog(LOG_ERR, "(%d): failed to open %s, errno=%s", 267, g_tmp_path, std::strerror(errno));
    return false;
  }
  char line[kLineSize];
  size_t len = 0;
  auto fail = [&](int log_line) {
    if (!in_handler) SysLog(LOG_ERR, "(%d): failed to write '%s' into %s", log_line, line, g_status_path);
    ::close(fd);
    (void)::unlink(g_tmp_path);
    return false;
  };
  if (!WriteLine(fd, line, "Status=", g_status, nullptr, &len)) return fail(273);
  if (!WriteLine(fd, line, "ErrAll=", g_err_all, nullptr, &len)) return fail(278);
  if (const TLIBSZLIST *list = g_err_each) {
    for (uint32_t i = 0; i < list->count; ++i) {
      const char *name = SzTLIBSzListGet(list, static_cast<int>(i));
      if (name == nullptr || *name == '\0') continue;  // an empty slot
      if (!WriteLine(fd, line, "ErrEach=", 0, name, &len)) return fail(288);
    }
  }
  if (!WriteLine(fd, line, "PID=", g_pid, nullptr, &len)) return fail(296);
  if (::fsync(fd) != 0) return fail(296);
  if (::close(fd) != 0 || ::rename(g_tmp_path, g_status_path) != 0) {
    if (!in_handler) SysLog(LOG_ERR, "(%d): failed to rename '%s' to %s", 305, g_tmp_path, g_status_path);
    (void)::unlink(g_tmp_path);
    return false;
  }
  return true;
}

// A status write from the main flow: the handler cannot cut in.
void ReportStatus() {
  TermBlock block;
  (void)WriteStatusFile(false);
}

// SIGTERM in the worker: stop the whole group (the removal running), report
// "stopped" and leave. Only async-signal-safe calls.
void OnTerm(int) {
  if (g_own_group != 0) (void)::kill(0, SIGTERM);  // blocked here, so not back to us
  g_status = 2;
  g_err_all = 5;
  (void)WriteStatusFile(true);
  ::_exit(1);
}

void AddFailedEntry(const char *name) {
  TermBlock block;
  TLIBSZLIST *list = g_err_each;
  if (list == nullptr) {
    list = PtlTLIBSzListAlloc(512);
    if (list == nullptr) {
      SysLog(LOG_ERR, "(%d): failed to allocate list for %s", 326, name);
      return;
    }
  }
  if (TLIBSzListPush(&list, name) < 0)
    SysLog(LOG_ERR, "(%d): failed to push list for %s, errno=[%X]", 332, name,
           static_cast<unsigned>(TLIBErrGet()));
  g_err_each = list;
}

struct Request {
  std::string user, id, path, time_stamp, entries;
};

// The worker's checks and removals. Returns 0 when every entry went, else
// the error kind (g_status set to 7 and *exit_value to -2 for an unknown
// user).
int DeleteEntries(const Request &r, int *exit_value) {
  const int allowed = WfmLibHasPrivilege(r.path.c_str(), r.user.c_str(), r.id.c_str(), WFM_PRIV_WRITE);
  if (allowed < 0) {
    const int reason = WfmLibGetErr();
    if (reason == WFM_ERR_SHARE_NOT_FOUND) return 4;
    if (reason == WFM_ERR_USER_NOT_FOUND) {
      g_status = 7;
      *exit_value = -2;
      return 8;
    }
    SysLog(LOG_ERR, "(%d) failed to check privilege of path %s, reason=[%d] ", 92, r.path.c_str(), reason);
    return 8;
  }
  if (allowed == 0) return 2;

  char full[kFullPathSize];
  std::memset(full, 0, sizeof full);
  if (WfmLibTransFullPath(r.path.c_str(), full, sizeof full) != 0) {
    if (TLIBErrGet() == ERR_SHARE_NOT_FOUND) return 4;
    SysLog(LOG_ERR, "(%d) failed to get full path of %s ", 111, r.path.c_str());
    return 7;
  }
  if (WfmCheckPath(full) != 0) {
    const int code = TLIBErrGet();
    if (code == ERR_ACCESS_DENIED) return 2;
    if (code == ERR_NO_SUCH_FILE) return 4;
    SysLog(LOG_ERR, "%s(%d): invalid path:%s, reason=[%X]", "zapper", 126, full, static_cast<unsigned>(code));
    return 8;
  }
  if (WfmLibUGIDSet(r.id.c_str(), r.user.c_str()) != 0) {
    SysLog(LOG_ERR, "%s(%d) : failed to set UGID for id=%s of user=%s", "zapper", 136, r.id.c_str(),
           r.user.c_str());
    return 8;
  }
  if (::access(full, W_OK) != 0) {
    const int err = errno;
    SysLog(LOG_ERR, "(%d) can't access %s, errno=%s ", 148, full, std::strerror(err));
    if (err == EROFS) return 3;
    if (err == ENOENT || err == ENOTDIR) return 4;
    return 2;
  }
  TLIBSZLIST *list = WfmParseEntries(r.entries.c_str());
  if (list == nullptr) {
    SysLog(LOG_ERR, "(%d) failed to get delete list %s", 154, WfmLineEncode(r.entries).c_str());
    return 7;
  }
  bool failed = false;
  const int count = static_cast<int>(list->count);
  for (int i = 0; i < count; ++i) {
    const char *name = SzTLIBSzListGet(list, i);
    if (name == nullptr) {
      SysLog(LOG_ERR, "(%d) failed to get delete list", 163);
      continue;
    }
    char entry[kFullPathSize];
    const int n = std::snprintf(entry, sizeof entry, "%s/%s", full, name);
    // A name that could reach outside the folder, or a path that would be
    // cut (and so name something else), is never removed.
    if (!WfmEntryNameIsValid(name) || n < 0 || n >= static_cast<int>(sizeof entry)) {
      SysLog(LOG_ERR, "(%d) refused to remove entry %s of %s", 221, WfmLineEncode(name).c_str(), full);
      AddFailedEntry(name);
      failed = true;
      continue;
    }
    char rm_name[] = "rm", rm_flags[] = "-rf", rm_end[] = "--";
    char *const argv[] = {rm_name, rm_flags, rm_end, entry, nullptr};
    if (WfmLibExec("/bin/rm", argv, 1) != 0) {
      SysLog(LOG_ERR, "(%d) failed to rm -rf %s----", 221, WfmLineEncode(entry).c_str());
      AddFailedEntry(name);
      failed = true;
      continue;
    }
    (void)TLIBTavoIndexAdd(entry, 2);
    if (TAVOEARemove(entry) != 0)
      SysLog(LOG_ERR, "%s(%d) : TAVOEARemove %s error", "zapper", 178, WfmLineEncode(entry).c_str());
  }
  TLIBSzListFree(list);
  if (failed) return 6;
  *exit_value = 0;
  return 0;
}

int Worker(const Request &r) {
  struct sigaction sa = {};
  sa.sa_handler = OnTerm;
  sigemptyset(&sa.sa_mask);
  (void)sigaction(SIGTERM, &sa, nullptr);
  if (WfmCloseProcessIO() != 0) SysLog(LOG_ERR, "(%d) failed to leave the request's input and output", 30);
  g_own_group = ::getpgrp() == ::getpid() ? 1 : 0;

  {
    TermBlock block;
    if (WfmGetPgFilePath(g_status_path, sizeof g_status_path, "del", r.id.c_str(), r.time_stamp.c_str(),
                         nullptr) == 0) {
      const int n = std::snprintf(g_tmp_path, sizeof g_tmp_path, "%s.tmp", g_status_path);
      g_path_ready = n > 0 && n < static_cast<int>(sizeof g_tmp_path) ? 1 : 0;
    }
    g_status = 3;
    g_err_all = 1;
    g_pid = static_cast<sig_atomic_t>(::getpid());
  }
  ReportStatus();

  int exit_value = -1;
  const int kind = DeleteEntries(r, &exit_value);
  {
    TermBlock block;
    if (kind == 0) {
      g_status = 1;
    } else {
      if (g_status == 3) g_status = 2;
      g_err_all = kind;
    }
  }
  ReportStatus();
  {
    TermBlock block;
    TLIBSZLIST *list = g_err_each;
    g_err_each = nullptr;
    TLIBSzListFree(list);
  }
  return exit_value;
}

}  // namespace

int main() {
  WFMan man(1, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  const char *user = man.PageAuth();
  if (user == nullptr) return -1;  // the request object answers 401 or 400
  Request r;
  r.user = user;
  r.id = man.In("id", "");
  r.path = man.In("path", "");
  r.time_stamp = man.In("time_stamp", "");
  r.entries = man.In("selected_entries", "");

  char query[kQuerySize];
  const std::string encoded = WfmUrlEncode(r.time_stamp);
  const int qn = std::snprintf(query, sizeof query, "time_stamp=%s", encoded.c_str());
  if (qn < 0 || qn >= static_cast<int>(sizeof query)) {
    SysLog(LOG_ERR, "(%d) time stamp too long for the progress page", 50);
    (void)man.Error(400, "Bad Request", "The time stamp is too long.");
    return -1;
  }

  const pid_t pid = ::fork();
  if (pid < 0) {
    // No status path is known before the worker runs: nothing is written
    // to a status file; the browser gets an error page instead.
    SysLog(LOG_ERR, "(%d) : fork error, errno=%s", 58, std::strerror(errno));
    g_status = 2;
    (void)man.Error(500, "Internal Server Error", "The delete could not be started.");
    return -1;
  }
  if (pid == 0) return Worker(r);
  if (man.Redirect(WFM_REDIRECT_FOUND, query, "./zapclock.cgi") != 0)
    SysLog(LOG_ERR, "(%d) failed to redirect to the progress page", 66);
  return 0;
}

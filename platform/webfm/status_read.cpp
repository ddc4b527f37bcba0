// Reading a delete's status file.
#define TAVO_MODULE "webfm_status_read"
#include "tavo/error.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/webfm.h"
#include "tavo/io.h"
#include "tavo/unique_fd.h"

namespace {

// Takes at most 11 characters, a sign and ten digits, all of which strtol must consume; leading
// blanks are skipped by strtol, and -2147483648 is refused.
bool ParseInt(std::string_view text, int *out) {
  if (text.empty() || text.size() > 11) return false;
  std::string s(text);
  char *end = nullptr;
  errno = 0;
  long v = std::strtol(s.c_str(), &end, 10);
  if (errno != 0 || *end != '\0' || v < -2147483647L || v > 2147483647L) return false;
  *out = static_cast<int>(v);
  return true;
}

}  // namespace

// Fills *out only when the whole file parses; on any error *out is left as it was.
int WfmReadStatus(const char *path, WfmStatus *out) {
  if (path == nullptr || out == nullptr) {
    TAVO_ERR(ERR_BAD_PARAMETER);
    return -1;
  }
  // Never blocks on a pipe planted at the name: only a regular file is read.
  tavo::UniqueFd fd(::open(path, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
  if (!fd) {
    TAVO_ERR(errno == ENOENT ? ERR_NO_SUCH_FILE : ERR_OPEN_FAILED);
    return -1;
  }
  struct stat st_file;
  if (::fstat(fd.get(), &st_file) != 0 || !S_ISREG(st_file.st_mode)) {
    TAVO_ERR(ERR_OPEN_FAILED);
    return -1;
  }
  std::string text;
  if (!tavo::ReadAll(fd.get(), &text, 1 << 20)) {
    TAVO_ERR(ERR_IO_FAILED);
    return -1;
  }
  WfmStatus st;
  bool have_status = false, have_all = false, have_pid = false;
  std::string_view rest = text;
  // Each line is "key=value". Status, ErrAll and PID are required, and a repeat overrides the
  // earlier value; ErrEach lines are decoded and kept in file order. Any other key rejects the
  // whole file.
  while (!rest.empty()) {
    size_t lf = rest.find('\n');
    if (lf == std::string_view::npos) {
      TAVO_ERR(ERR_BAD_FORMAT);  // a file always ends with a whole line
      return -1;
    }
    std::string_view line = rest.substr(0, lf);
    rest = rest.substr(lf + 1);
    size_t eq = line.find('=');
    if (eq == std::string_view::npos) {
      TAVO_ERR(ERR_BAD_FORMAT);
      return -1;
    }
    std::string_view key = line.substr(0, eq), value = line.substr(eq + 1);
    bool ok = true;
    if (key == "Status") {
      ok = ParseInt(value, &st.status);
      have_status = true;
    } else if (key == "ErrAll") {
      ok = ParseInt(value, &st.err_all);
      have_all = true;
    } else if (key == "PID") {
      ok = ParseInt(value, &st.pid);
      have_pid = true;
    } else if (key == "ErrEach") {
      std::string name;
      ok = WfmPercentDecode(std::string(value), false, &name);
      if (ok) st.err_each.push_back(std::move(name));
    } else {
      ok = false;
    }
    if (!ok) {
      TAVO_ERR(ERR_BAD_FORMAT);
      return -1;
    }
  }
  // An empty file fails here, having set none of the three.
  if (!have_status || !have_all || !have_pid) {
    TAVO_ERR(ERR_BAD_FORMAT);
    return -1;
  }
  *out = std::move(st);
  return 0;
}

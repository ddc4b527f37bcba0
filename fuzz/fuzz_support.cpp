// The harnesses' working folder and their system logger.
#include "fuzz_support.h"

#include <dirent.h>
#include <syslog.h>

#include <cerrno>

namespace fuzz {
namespace {

std::string &Dir() {
  static std::string dir;
  return dir;
}

// Removes the files and folders under dir, then dir.
void RemoveTree(const std::string &dir) {
  if (DIR *d = ::opendir(dir.c_str())) {
    while (const dirent *e = ::readdir(d)) {
      const std::string name = e->d_name;
      if (name == "." || name == "..") continue;
      const std::string path = dir + "/" + name;
      struct stat st;
      if (::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        RemoveTree(path);
      else
        ::unlink(path.c_str());
    }
    ::closedir(d);
  }
  ::rmdir(dir.c_str());
}

void RemoveWorkDir() {
  if (!Dir().empty()) RemoveTree(Dir());
}

}  // namespace

void RemoveFilesIn(const std::string &dir) {
  if (DIR *d = ::opendir(dir.c_str())) {
    while (const dirent *e = ::readdir(d)) {
      const std::string name = e->d_name;
      if (name != "." && name != "..") ::unlink((dir + "/" + name).c_str());
    }
    ::closedir(d);
  }
}

const std::string &WorkDir() {
  std::string &dir = Dir();
  if (!dir.empty()) return dir;
  const std::string base = TAVO_FUZZ_WORK_DIR;
  if (::mkdir(base.c_str(), 0700) != 0 && errno != EEXIST) std::abort();
  char exe[512] = {};
  const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
  std::string name = n > 0 ? std::string(exe, static_cast<size_t>(n)) : "fuzz";
  name = name.substr(name.rfind('/') + 1);
  dir = base + "/" + name + "." + std::to_string(::getpid());
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) std::abort();
  std::atexit(RemoveWorkDir);
  return dir;
}

}  // namespace fuzz

// The system logger of a harness: each message is formatted (the sanitizers
// check its arguments) and dropped, so that millions of runs send nothing to
// this machine's logger. The formats are the callers' own, passed through.
#pragma clang diagnostic ignored "-Wformat-nonliteral"
extern "C" {
void openlog(const char *, int, int) {}
void closelog(void) {}
void vsyslog(int, const char *format, va_list args) {
  char buf[2048];
  (void)std::vsnprintf(buf, sizeof buf, format, args);
}
void syslog(int priority, const char *format, ...) {
  va_list args;
  va_start(args, format);
  vsyslog(priority, format, args);
  va_end(args);
}
void __vsyslog_chk(int priority, int, const char *format, va_list args) { vsyslog(priority, format, args); }
void __syslog_chk(int priority, int, const char *format, ...) {
  va_list args;
  va_start(args, format);
  vsyslog(priority, format, args);
  va_end(args);
}
}

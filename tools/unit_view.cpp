// unit-view — assembles the file view of a simulated unit.
//
//   unit-view RT TMPDIR ARTIFACTS
//
// Run by the unit tool inside the unit's new mount namespace (mounts made
// here are seen by no one else). RT is the unit's work area and holds its
// own files in RT/upper; unit-view makes RT/work and RT/root and mounts on
// RT/root:
//
//   /                     an overlay: this machine's / below, RT/upper above
//                         (writes go to RT/upper, never to this machine)
//   /tmp                  TMPDIR bound there when it is not empty, else a new
//                         tmpfs (mode 1777)
//   /dev                  a tmpfs (mode 755) holding only null, zero, full,
//                         random, urandom, tty, fuse and net/tun, each this
//                         machine's node bound over an empty file (nodes
//                         this machine lacks are left out), and the folders
//                         pts and shm, shm a tmpfs (mode 1777)
//   /proc                 a proc file system; /proc/sys/kernel a tmpfs (mode
//                         755) holding a copy of /sim/tavo_hw_version when
//                         the unit has that file
//   ARTIFACTS             when not empty and the view has that folder: this
//                         machine's ARTIFACTS bound at the same path
//
// and makes the folders /var/log and /sim of the view. New folders and
// files get the modes the caller's umask leaves of 0777 and 0666. Every
// mount is made with the mount system call, without helpers, so a unit
// starts without a process per mount.
//
// Exit status 0 when the view is whole; otherwise 1 after one line on
// standard error naming what failed (what was mounted before stays, and
// goes with the namespace), 2 on bad arguments.
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "tavo/io.h"
#include "tavo/unique_fd.h"

namespace {

// The device nodes of this machine a unit sees.
constexpr const char *kDevices[] = {"null", "zero", "full", "random", "urandom", "tty", "fuse", "net/tun"};

[[nodiscard]] bool Fail(const std::string &what) {
  std::fprintf(stderr, "unit-view: %s: %s\n", what.c_str(), std::strerror(errno));
  return false;
}

// mkdir -p path (modes from the umask).
[[nodiscard]] bool MakeDirs(const std::string &path) {
  for (std::size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
    const std::string part = path.substr(0, slash);
    if (::mkdir(part.c_str(), 0777) != 0 && errno != EEXIST) return Fail("cannot make " + part);
    if (slash == std::string::npos) return true;
  }
}

[[nodiscard]] bool Mount(const char *source, const std::string &target, const char *type, unsigned long flags,
                         const std::string &data) {
  if (::mount(source, target.c_str(), type, flags, data.empty() ? nullptr : data.c_str()) == 0) return true;
  return Fail(std::string("cannot mount ") + (type != nullptr ? type : source) + " on " + target);
}

[[nodiscard]] bool Bind(const std::string &source, const std::string &target) {
  return Mount(source.c_str(), target, nullptr, MS_BIND, "");
}

[[nodiscard]] bool Tmpfs(const std::string &target, const char *mode) {
  return Mount("tmpfs", target, "tmpfs", 0, std::string("mode=") + mode);
}

// An empty regular file at path (kept when it is there already).
[[nodiscard]] bool MakeEmptyFile(const std::string &path) {
  tavo::UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666));
  return fd ? true : Fail("cannot make " + path);
}

// Copies from to to (mode from the umask) when from is a regular file (or a
// link to one); anything else at from copies nothing.
[[nodiscard]] bool CopyIfThere(const std::string &from, const std::string &to) {
  struct stat st;
  if (::stat(from.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return true;
  tavo::UniqueFd in(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
  if (!in) return Fail("cannot open " + from);
  std::string bytes;
  if (!tavo::ReadAll(in.get(), &bytes)) return Fail("cannot read " + from);
  tavo::UniqueFd out(::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666));
  if (!out) return Fail("cannot make " + to);
  return tavo::WriteAll(out.get(), bytes) ? true : Fail("cannot write " + to);
}

// Whether path names a directory (links followed). The library's own check
// lives with its file replacement, which this tool does not link.
bool IsDirectory(const std::string &path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

[[nodiscard]] bool Assemble(const std::string &rt, const std::string &tmpdir, const std::string &artifacts) {
  const std::string r = rt + "/root";
  if (!MakeDirs(rt + "/upper") || !MakeDirs(rt + "/work") || !MakeDirs(r)) return false;
  if (!Mount("overlay", r, "overlay", 0, "lowerdir=/,upperdir=" + rt + "/upper,workdir=" + rt + "/work"))
    return false;
  if (!(tmpdir.empty() ? Tmpfs(r + "/tmp", "1777") : Bind(tmpdir, r + "/tmp"))) return false;
  if (!Tmpfs(r + "/dev", "755") || !MakeDirs(r + "/dev/net")) return false;
  for (const char *name : kDevices) {
    const std::string host = std::string("/dev/") + name;
    if (::access(host.c_str(), F_OK) != 0) continue;
    if (!MakeEmptyFile(r + "/dev/" + name) || !Bind(host, r + "/dev/" + name)) return false;
  }
  for (const char *dir : {"/dev/pts", "/dev/shm", "/var/log", "/sim"})
    if (!MakeDirs(r + dir)) return false;
  if (!Tmpfs(r + "/dev/shm", "1777") || !Mount("proc", r + "/proc", "proc", 0, "") ||
      !Tmpfs(r + "/proc/sys/kernel", "755"))
    return false;
  if (!CopyIfThere(r + "/sim/tavo_hw_version", r + "/proc/sys/kernel/tavo_hw_version")) return false;
  // The build's artifact folder, the one place a command writes to this
  // machine (same path inside).
  if (!artifacts.empty() && artifacts[0] == '/' && IsDirectory(artifacts) && IsDirectory(r + artifacts))
    return Bind(artifacts, r + artifacts);
  return true;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 4 || argv[1][0] != '/') {
    std::fprintf(stderr, "usage: unit-view RT TMPDIR ARTIFACTS (RT an absolute path)\n");
    return 2;
  }
  return Assemble(argv[1], argv[2], argv[3]) ? 0 : 1;
}

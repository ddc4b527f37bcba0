/*
 * Test helpers for a simulated MTD flash. SimFlash creates an image with flashsim-image, starts
 * flashsim to publish its devices under /dev, and stops it when destroyed. The device helpers open
 * /dev/<dev> for each call, run one ioctl, read or write, and return the errno of the first
 * failure instead of throwing. Directory and PartitionLines read the image's layout from the tool
 * and from the state directory kState. Records builds the text a region is expected to hold, so
 * the device calls only make sense while a SimFlash is alive.
 */
#include "support/flashsim_support.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <mtd/mtd-user.h>

#include <cerrno>
#include <cstdio>
#include <sstream>
#include <stdexcept>

#include "support/files.h"
#include "support/unit.h"

namespace flashsim_test {

namespace tu = tavo::testing;

namespace {

// The built binary's path becomes args[0], so the error message names the subcommand from args[1].
// The caller must pass at least one argument.
void Tool(const std::string &name, std::vector<std::string> args) {
  args.insert(args.begin(), tu::BuildBin(name));
  tu::RunResult r = tu::Run(args);
  if (r.status != 0) throw std::runtime_error(name + " " + args[1] + " failed: " + r.err);
}

// Parsed as base 16. Non-hex or empty text makes stoul throw.
uint32_t Hex(const std::string &s) { return static_cast<uint32_t>(std::stoul(s, nullptr, 16)); }

}  // namespace

SimFlash::SimFlash(const std::string &kind, bool strict) {
  Image({"create", "--state", kState, "--kind", kind, "--strict", strict ? "yes" : "no"});
  Start();
}

// Errors are printed rather than rethrown, because an exception leaving a destructor would
// terminate the program.
SimFlash::~SimFlash() {
  try {
    Stop();
  } catch (const std::exception &e) {
    std::fprintf(stderr, "flashsim stop: %s\n", e.what());
  }
}

void SimFlash::Start() {
  // This test process's id is passed to flashsim as --watch.
  Tool("flashsim", {"start", "--state", kState, "--dev", "/dev", "--watch", std::to_string(::getpid())});
}

void SimFlash::Stop() { Tool("flashsim", {"stop", "--state", kState, "--dev", "/dev"}); }

void SimFlash::SetFaults(const std::string &text) {
  tu::WriteFile(std::string(kState) + "/faults.conf", text);
}

std::vector<std::string> SimFlash::Log() {
  return tu::SplitLines(tu::ReadFile(std::string(kState) + "/log"));
}

// want_status lets a caller expect a failing exit. Any other status throws, and on a match stdout
// is returned.
std::string Image(const std::vector<std::string> &args, int want_status) {
  std::vector<std::string> argv{tu::BuildBin("flashsim-image")};
  argv.insert(argv.end(), args.begin(), args.end());
  tu::RunResult r = tu::Run(argv);
  if (r.status != want_status)
    throw std::runtime_error("flashsim-image " + args[0] + " exited " + std::to_string(r.status) + ": " +
                             r.err);
  return r.out;
}

// On success the result is 0 and *fd is open. On failure *fd is negative and errno is returned.
// O_CLOEXEC keeps the descriptor out of the child processes that Run starts.
int OpenDev(const std::string &dev, int flags, int *fd) {
  *fd = ::open(("/dev/" + dev).c_str(), flags | O_CLOEXEC);
  return *fd < 0 ? errno : 0;
}

namespace {

// Opens, runs fn(fd), closes; the errno of the first failure.
template <typename Fn>
int WithDev(const std::string &dev, int flags, Fn fn) {
  int fd;
  if (int err = OpenDev(dev, flags, &fd); err != 0) return err;
  // errno is read right after fn and before close, which could otherwise overwrite it.
  int err = fn(fd) < 0 ? errno : 0;
  ::close(fd);
  return err;
}

}  // namespace

int GetInfo(const std::string &dev, Info *info) {
  // Zero-initialized, so when the open or the ioctl fails, info is filled with zeros rather than
  // left with stale values.
  mtd_info_user u{};
  int err = WithDev(dev, O_RDONLY, [&](int fd) { return ::ioctl(fd, MEMGETINFO, &u); });
  info->type = u.type;
  info->flags = u.flags;
  info->size = u.size;
  info->erasesize = u.erasesize;
  return err;
}

int Erase(const std::string &dev, uint32_t start, uint32_t length, int open_flags) {
  erase_info_user e{start, length};
  return WithDev(dev, open_flags, [&](int fd) { return ::ioctl(fd, MEMERASE, &e); });
}

int Lock(const std::string &dev, bool lock) {
  Info info;
  if (int err = GetInfo(dev, &info); err != 0) return err;
  // The range covers the whole device, 0 to its size. That size comes from a separate MEMGETINFO
  // open first.
  erase_info_user e{0, info.size};
  return WithDev(dev, O_RDWR, [&](int fd) { return ::ioctl(fd, lock ? MEMLOCK : MEMUNLOCK, &e); });
}

int Request(const std::string &dev, unsigned long code, void *arg) {
  return WithDev(dev, O_RDWR, [&](int fd) { return ::ioctl(fd, code, arg); });
}

int WriteAt(const std::string &dev, uint64_t off, const std::string &data) {
  return WithDev(dev, O_WRONLY, [&](int fd) -> int {
    ssize_t n = ::pwrite(fd, data.data(), data.size(), static_cast<off_t>(off));
    // A write that returns fewer bytes than requested sets errno to ENOSPC, so the caller gets an
    // errno value like any other failure.
    if (n >= 0 && static_cast<size_t>(n) != data.size()) {
      errno = ENOSPC;  // a short write
      return -1;
    }
    return n < 0 ? -1 : 0;
  });
}

int ReadAt(const std::string &dev, uint64_t off, size_t len, std::string *out) {
  // out is sized to len first, then cut to the bytes actually read. When the open fails, n stays
  // -1 and out ends up empty.
  out->assign(len, '\0');
  ssize_t n = -1;
  int err = WithDev(dev, O_RDONLY, [&](int fd) -> int {
    n = ::pread(fd, out->data(), len, static_cast<off_t>(off));
    return n < 0 ? -1 : 0;
  });
  out->resize(n < 0 ? 0 : static_cast<size_t>(n));
  return err;
}

std::string ReadAll(const std::string &dev) {
  std::string all;
  int fd;
  if (int err = OpenDev(dev, O_RDONLY, &fd); err != 0)
    throw std::runtime_error("open /dev/" + dev + ": errno " + std::to_string(err));
  char buf[4096];
  // The loop reads until read returns 0 at end of file.
  for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) != 0;) {
    if (n < 0) {
      ::close(fd);
      throw std::runtime_error("read /dev/" + dev + ": errno " + std::to_string(errno));
    }
    all.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return all;
}

// Each 32-byte record is "flash:", up to 16 name bytes, '@' and an 8-digit hex offset: 6+16+1+8 =
// 31 bytes at most. It is padded with '.' to 31 bytes plus a line feed.
std::string Records(const std::string &name, size_t off, size_t len) {
  std::string out;
  // The loop starts at the record containing off. For example, off 40 and len 10 give the single
  // record at 32, of which substr keeps bytes 8 to 17.
  for (size_t rec = off / 32 * 32; rec < off + len; rec += 32) {
    char r[40];
    int n = std::snprintf(r, sizeof r, "flash:%.16s@%08zx", name.c_str(), rec);
    std::string s(r, static_cast<size_t>(n));
    s.resize(31, '.');
    out += s + "\n";
  }
  return out.substr(off % 32, len);
}

std::vector<DirEntry> Directory() {
  std::vector<DirEntry> dir;
  // Each line holds a name and five tab-separated hex fields. A missing field leaves its text
  // empty, and Hex then throws.
  for (const std::string &line : tu::SplitLines(Image({"dir", "--state", kState}))) {
    std::istringstream in(line);
    DirEntry e;
    std::string f[5];
    std::getline(in, e.name, '\t');
    for (std::string &w : f) std::getline(in, w, '\t');
    e.flash_base = Hex(f[0]);
    e.mem_base = Hex(f[1]);
    e.size = Hex(f[2]);
    e.entry_point = Hex(f[3]);
    e.data_length = Hex(f[4]);
    dir.push_back(e);
  }
  return dir;
}

// Returns the first entry with that name. The pointer points into dir and stays valid only while
// dir is not changed or destroyed.
const DirEntry *FindEntry(const std::vector<DirEntry> &dir, const std::string &name) {
  for (const DirEntry &e : dir)
    if (e.name == name) return &e;
  return nullptr;
}

std::vector<std::string> PartitionLines() {
  std::vector<std::string> out;
  // Blank lines and lines starting with '#' are skipped.
  for (const std::string &l : tu::SplitLines(tu::ReadFile(std::string(kState) + "/partitions.conf")))
    if (!l.empty() && l[0] != '#') out.push_back(l);
  return out;
}

}  // namespace flashsim_test

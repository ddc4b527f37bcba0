// flashsim: the simulated flash of a unit, served with FUSE.
//
//   flashsim start [--state DIR] [--dev DIR] [--watch PID]
//       Starts the simulator in the background on the state directory
//       (default /sim/flash inside a unit), mounts its devices under
//       DIR/mnt and binds each of them onto the --dev directory (default
//       /dev inside a unit) as /dev/mtd0 ... Returns once the devices are in
//       place. With --watch the simulator takes itself down (devices
//       unbound, mount removed) when process PID ends, should nobody stop it.
//   flashsim stop [--state DIR] [--dev DIR]
//       Unbinds the devices, unmounts, waits for the simulator to write
//       everything out and end. Does nothing when it is not running.
//   flashsim serve [--state DIR] MOUNTPOINT
//       Serves in the foreground (no binding), until unmounted or signalled.
//
// Exit status 0 on success, 1 on failure (reason on stderr). Semantics and
// file formats: README.md.
#define FUSE_USE_VERSION 35
#include <fcntl.h>
#include <fuse3/fuse.h>
#include <poll.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "flash_device.h"
#include "flash_files.h"

namespace {

using flashsim::FlashDevice;
using flashsim::StatePaths;

FlashDevice *g_flash = nullptr;

std::string DeviceOf(const char *path) { return path[0] == '/' ? std::string(path + 1) : std::string(path); }

pid_t CallerPid() { return fuse_get_context()->pid; }

int FsGetattr(const char *path, struct stat *st, fuse_file_info *) {
  std::memset(st, 0, sizeof *st);
  if (std::strcmp(path, "/") == 0) {
    st->st_mode = S_IFDIR | 0755;
    st->st_nlink = 2;
    return 0;
  }
  std::string dev = DeviceOf(path);
  if (!g_flash->HasDevice(dev)) return -ENOENT;
  st->st_mode = S_IFREG | 0600;
  st->st_nlink = 1;
  st->st_size = static_cast<off_t>(g_flash->VisibleSize(dev));
  st->st_blksize = 4096;
  return 0;
}

int FsReaddir(const char *path, void *buf, fuse_fill_dir_t fill, off_t, fuse_file_info *,
              fuse_readdir_flags) {
  if (std::strcmp(path, "/") != 0) return -ENOTDIR;
  fill(buf, ".", nullptr, 0, static_cast<fuse_fill_dir_flags>(0));
  fill(buf, "..", nullptr, 0, static_cast<fuse_fill_dir_flags>(0));
  for (const std::string &d : g_flash->Devices())
    fill(buf, d.c_str(), nullptr, 0, static_cast<fuse_fill_dir_flags>(0));
  return 0;
}

int FsOpen(const char *path, fuse_file_info *fi) {
  std::string dev = DeviceOf(path);
  if (!g_flash->HasDevice(dev)) return -ENOENT;
  int rc = g_flash->OpenDevice(dev, fi->flags, CallerPid());
  if (rc != 0) return rc;
  fi->direct_io = 1;  // every read and write reaches the chip
  fi->fh = static_cast<uint64_t>(fi->flags);
  return 0;
}

int FsRead(const char *path, char *buf, size_t len, off_t off, fuse_file_info *) {
  return static_cast<int>(g_flash->Read(DeviceOf(path), buf, len, static_cast<uint64_t>(off), CallerPid()));
}

int FsWrite(const char *path, const char *buf, size_t len, off_t off, fuse_file_info *) {
  return static_cast<int>(g_flash->Write(DeviceOf(path), buf, len, static_cast<uint64_t>(off), CallerPid()));
}

// A device's size is the partition's: O_TRUNC and truncation change nothing,
// as on a character device.
int FsTruncate(const char *path, off_t, fuse_file_info *) {
  return g_flash->HasDevice(DeviceOf(path)) ? 0 : -ENOENT;
}

int FsFsync(const char *, int, fuse_file_info *) {
  g_flash->Sync();
  return 0;
}

int FsIoctl(const char *path, unsigned int cmd, void *arg, fuse_file_info *fi, unsigned int flags,
            void *data) {
  if (flags & FUSE_IOCTL_DIR) return -ENOTTY;
  return g_flash->Ioctl(DeviceOf(path), cmd, data, _IOC_SIZE(cmd), reinterpret_cast<uintptr_t>(arg),
                        (static_cast<int>(fi->fh) & O_ACCMODE) != O_RDONLY, CallerPid());
}

void *FsInit(fuse_conn_info *, fuse_config *cfg) {
  cfg->direct_io = 1;
  cfg->kernel_cache = 0;
  cfg->attr_timeout = 0;
  cfg->entry_timeout = 0;
  cfg->negative_timeout = 0;
  return nullptr;
}

void FsDestroy(void *) { g_flash->Sync(); }

fuse_operations Operations() {
  fuse_operations ops{};
  ops.getattr = FsGetattr;
  ops.readdir = FsReaddir;
  ops.open = FsOpen;
  ops.read = FsRead;
  ops.write = FsWrite;
  ops.truncate = FsTruncate;
  ops.fsync = FsFsync;
  ops.ioctl = FsIoctl;
  ops.init = FsInit;
  ops.destroy = FsDestroy;
  return ops;
}

struct Options {
  std::string state, dev, mount;
  pid_t watch = 0;
};

int PidfdOpen(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }

// Waits up to timeout for the process behind pidfd to end.
bool WaitEnd(int pidfd, std::chrono::milliseconds timeout) {
  pollfd p{pidfd, POLLIN, 0};
  return ::poll(&p, 1, static_cast<int>(timeout.count())) > 0;
}

std::vector<std::string> DeviceList(const StatePaths &paths, std::string *error) {
  std::vector<flashsim::Partition> parts;
  std::vector<std::string> out;
  if (!flashsim::LoadPartitions(paths.partitions, &parts, error)) return out;
  for (const auto &p : parts) out.push_back(p.device);
  return out;
}

// Removes the bound devices of dev_dir (ignoring those not there).
void Unbind(const std::vector<std::string> &devices, const std::string &dev_dir, int how) {
  for (const std::string &d : devices) {
    std::string node = dev_dir + "/" + d;
    if (::umount2(node.c_str(), how) == 0 || errno == EINVAL) ::unlink(node.c_str());
  }
}

// The simulator proper; returns the exit status. ready_fd (or -1) gets
// "ready\n" once the mount is in place, or the reason it failed.
int Serve(const Options &o, int ready_fd, const std::vector<std::string> &bound, const std::string &dev_dir) {
  StatePaths paths(o.state);
  auto tell = [&](const std::string &msg) {
    if (ready_fd >= 0) {
      ssize_t ignored = ::write(ready_fd, msg.data(), msg.size());
      (void)ignored;
    } else if (msg != "ready\n") {
      std::fputs(msg.c_str(), stderr);
    }
  };
  std::string error;
  std::unique_ptr<FlashDevice> flash = FlashDevice::Open(paths, &error);
  if (!flash) {
    tell("flashsim: " + error + "\n");
    return 1;
  }
  g_flash = flash.get();
  const char *argv[] = {"flashsim", "-o", "fsname=flashsim,subtype=flashsim", nullptr};
  fuse_args args = FUSE_ARGS_INIT(3, const_cast<char **>(argv));
  fuse_operations ops = Operations();
  fuse *f = fuse_new(&args, &ops, sizeof ops, nullptr);
  if (f == nullptr) {
    tell("flashsim: cannot set up FUSE\n");
    return 1;
  }
  if (fuse_mount(f, o.mount.c_str()) != 0) {
    fuse_destroy(f);
    tell("flashsim: cannot mount on " + o.mount + "\n");
    return 1;
  }
  fuse_set_signal_handlers(fuse_get_session(f));
  std::thread watcher;
  if (o.watch > 0) {
    int pidfd = PidfdOpen(o.watch);
    if (pidfd < 0) {
      fuse_unmount(f);
      fuse_destroy(f);
      tell("flashsim: cannot watch process " + std::to_string(o.watch) + ": " + std::strerror(errno) + "\n");
      return 1;
    }
    std::string mnt = o.mount;
    watcher = std::thread([pidfd, mnt, bound, dev_dir] {
      pollfd p{pidfd, POLLIN, 0};
      while (::poll(&p, 1, -1) < 0 && errno == EINTR) {
      }
      // The watched process ended without stopping the simulator: take the
      // devices down, which ends the loop below.
      Unbind(bound, dev_dir, MNT_DETACH);
      ::umount2(mnt.c_str(), MNT_DETACH);
      ::close(pidfd);
    });
    watcher.detach();
  }
  tell("ready\n");
  if (ready_fd >= 0) ::close(ready_fd);
  int rc = fuse_loop(f);
  fuse_remove_signal_handlers(fuse_get_session(f));
  fuse_unmount(f);
  fuse_destroy(f);
  flash->Sync();
  g_flash = nullptr;
  return rc < 0 ? 1 : 0;
}

// Whether the pid file names a live simulator (a stale file may name a
// process that has taken over the number since).
bool Running(const StatePaths &paths, pid_t *pid) {
  std::ifstream in(paths.pid);
  long v = 0;
  if (!(in >> v) || v <= 1) return false;
  *pid = static_cast<pid_t>(v);
  std::ifstream comm("/proc/" + std::to_string(v) + "/comm");
  std::string name;
  return std::getline(comm, name) && name == "flashsim";
}

int Start(const Options &o) {
  StatePaths paths(o.state);
  pid_t old;
  if (Running(paths, &old)) {
    std::fprintf(stderr, "flashsim: already running (pid %d) on %s\n", static_cast<int>(old),
                 o.state.c_str());
    return 1;
  }
  std::string error;
  std::vector<std::string> devices = DeviceList(paths, &error);
  if (devices.empty()) {
    std::fprintf(stderr, "flashsim: %s\n", error.empty() ? "no devices" : error.c_str());
    return 1;
  }
  if (::mkdir(paths.mount.c_str(), 0755) != 0 && errno != EEXIST) {
    std::fprintf(stderr, "flashsim: %s: %s\n", paths.mount.c_str(), std::strerror(errno));
    return 1;
  }
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    std::perror("flashsim: pipe");
    return 1;
  }
  pid_t child = ::fork();
  if (child < 0) {
    std::perror("flashsim: fork");
    return 1;
  }
  if (child == 0) {
    ::close(fds[0]);
    ::setsid();
    if (::chdir("/") != 0) _exit(1);
    // Hold nothing of the caller's: its pipes would keep its readers waiting.
    int err = ::open(paths.err.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    int in = ::open(paths.err.c_str(), O_RDONLY | O_CLOEXEC);
    if (err < 0 || in < 0) _exit(1);
    ::dup2(in, 0);
    ::dup2(err, 1);
    ::dup2(err, 2);
    for (int fd = 3; fd < 1024; ++fd)
      if (fd != fds[1]) ::close(fd);
    Options serve = o;
    serve.mount = paths.mount;
    _exit(Serve(serve, fds[1], devices, o.dev));
  }
  ::close(fds[1]);
  std::string msg;
  char buf[256];
  for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    msg.append(buf, static_cast<size_t>(n));
    if (!msg.empty() && msg.back() == '\n') break;
  }
  ::close(fds[0]);
  if (msg != "ready\n") {
    std::fputs(msg.empty() ? "flashsim: the simulator ended at start\n" : msg.c_str(), stderr);
    ::waitpid(child, nullptr, 0);
    return 1;
  }
  if (!flashsim::ReplaceFile(paths.pid, std::to_string(child) + "\n", &error)) {
    std::fprintf(stderr, "flashsim: %s\n", error.c_str());
    ::kill(child, SIGTERM);
    return 1;
  }
  for (const std::string &d : devices) {
    std::string node = o.dev + "/" + d, source = paths.mount + "/" + d;
    int fd = ::open(node.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd >= 0) ::close(fd);
    if (fd < 0 || ::mount(source.c_str(), node.c_str(), nullptr, MS_BIND, nullptr) != 0) {
      std::fprintf(stderr, "flashsim: cannot bind %s onto %s: %s\n", source.c_str(), node.c_str(),
                   std::strerror(errno));
      Unbind(devices, o.dev, 0);
      ::umount2(paths.mount.c_str(), MNT_DETACH);
      ::unlink(paths.pid.c_str());
      return 1;
    }
  }
  return 0;
}

int Stop(const Options &o) {
  StatePaths paths(o.state);
  pid_t pid = 0;
  std::string error;
  std::vector<std::string> devices = DeviceList(paths, &error);
  bool running = Running(paths, &pid);
  int pidfd = running ? PidfdOpen(pid) : -1;
  // Also when the simulator is gone: its devices may still be bound.
  Unbind(devices, o.dev, 0);
  if (::umount2(paths.mount.c_str(), 0) != 0 && errno == EBUSY) {
    std::fprintf(stderr, "flashsim: %s is still in use; detaching it\n", paths.mount.c_str());
    Unbind(devices, o.dev, MNT_DETACH);
    ::umount2(paths.mount.c_str(), MNT_DETACH);
  }
  bool ended = !running || (pidfd >= 0 && WaitEnd(pidfd, std::chrono::seconds(10)));
  if (!ended) {
    std::fprintf(stderr, "flashsim: the simulator (pid %d) did not end; terminating it\n",
                 static_cast<int>(pid));
    ::kill(pid, SIGTERM);
    if (pidfd < 0 || !WaitEnd(pidfd, std::chrono::seconds(5))) ::kill(pid, SIGKILL);
  }
  if (pidfd >= 0) ::close(pidfd);
  ::unlink(paths.pid.c_str());
  ::rmdir(paths.mount.c_str());
  return ended ? 0 : 1;
}

int Usage() {
  std::fputs(
      "usage: flashsim start [--state DIR] [--dev DIR] [--watch PID]\n"
      "       flashsim stop [--state DIR] [--dev DIR]\n"
      "       flashsim serve [--state DIR] MOUNTPOINT\n",
      stderr);
  return 2;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc < 2) return Usage();
  std::string cmd = argv[1];
  Options o;
  std::vector<std::string> rest;
  for (int i = 2; i < argc; ++i) {
    std::string a = argv[i];
    if ((a == "--state" || a == "--dev" || a == "--watch") && i + 1 < argc) {
      std::string v = argv[++i];
      if (a == "--state") o.state = v;
      if (a == "--dev") o.dev = v;
      if (a == "--watch") {
        uint32_t pid;
        if (!flashsim::ParseU32(v, &pid) || pid <= 1) return Usage();
        o.watch = static_cast<pid_t>(pid);
      }
    } else if (!a.empty() && a[0] == '-') {
      return Usage();
    } else {
      rest.push_back(a);
    }
  }
  o.state = flashsim::StateDirOrDefault(o.state, "flashsim");
  if (o.state.empty()) return 2;
  if (cmd == "serve") {
    if (rest.size() != 1) return Usage();
    o.mount = rest[0];
    return Serve(o, -1, {}, "");
  }
  if (!rest.empty()) return Usage();
  if (o.dev.empty()) {
    const char *in_unit = std::getenv("TAVO_IN_UNIT");
    if (in_unit == nullptr || std::strcmp(in_unit, "1") != 0) {
      std::fputs("flashsim: give --dev DIR (the default /dev is used only inside a unit)\n", stderr);
      return 2;
    }
    o.dev = "/dev";
  }
  if (cmd == "start") return Start(o);
  if (cmd == "stop") return Stop(o);
  return Usage();
}

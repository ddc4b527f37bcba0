#include "support/webfm_support.h"

#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <thread>
#include <utility>

#include "platform/webfm.h"
#include "sdk/account/user_files_support.h"
#include "support/files.h"
#include "tavo/io.h"
#include "tavosdk/base.h"

namespace tavo::testing {

namespace {

void RequireUnit() {
  if (std::getenv("TAVO_IN_UNIT") == nullptr)
    throw std::logic_error("the web file manager helpers run only inside a simulated unit");
}

std::string Errno(const std::string &what) { return what + ": " + std::strerror(errno); }

void MakeParents(const std::string &path) {
  for (size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
    const std::string dir = path.substr(0, slash);
    if (::mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST) throw std::runtime_error(Errno("mkdir " + dir));
  }
}

// Makes every later fork, vfork, clone and clone3 of this process fail with
// EAGAIN. False when the filter cannot be set.
bool DenyFork() {
  // The filter checks the system-call numbering of the processor the build
  // is for.
#if defined(__x86_64__)
  constexpr unsigned kArch = AUDIT_ARCH_X86_64;
#elif defined(__i386__)
  constexpr unsigned kArch = AUDIT_ARCH_I386;
#elif defined(__aarch64__)
  constexpr unsigned kArch = AUDIT_ARCH_AARCH64;
#elif defined(__arm__) && defined(__ARMEB__)
  constexpr unsigned kArch = AUDIT_ARCH_ARMEB;
#elif defined(__arm__)
  constexpr unsigned kArch = AUDIT_ARCH_ARM;
#elif defined(__s390x__)
  constexpr unsigned kArch = AUDIT_ARCH_S390X;
#elif defined(__powerpc64__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  constexpr unsigned kArch = AUDIT_ARCH_PPC64LE;
#elif defined(__powerpc64__)
  constexpr unsigned kArch = AUDIT_ARCH_PPC64;
#elif defined(__powerpc__)
  constexpr unsigned kArch = AUDIT_ARCH_PPC;
#else
#error "no seccomp architecture known for this processor"
#endif
  struct sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, arch)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kArch, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr)),
#ifdef __NR_fork
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_fork, 4, 0),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_vfork, 3, 0),
#else
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_clone, 4, 0),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_clone, 3, 0),
#endif
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_clone, 2, 0),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_clone3, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (EAGAIN & SECCOMP_RET_DATA)),
  };
  struct sock_fprog prog = {static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
  return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
         ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &prog) == 0;
}

std::vector<std::string> Records(const std::string &path) {
  std::string text;
  if (!TryReadFile(path, &text)) return {};
  return SplitLines(text);
}

}  // namespace

void WriteWebfmUnit(const std::vector<WebfmUser> &users, const std::vector<WebfmShare> &shares) {
  RequireUnit();
  WriteAccountFiles();
  std::vector<UserFields> fields;
  std::vector<std::string> group_names;
  std::map<std::string, std::vector<std::string>> members;
  for (const WebfmUser &u : users) {
    fields.push_back({u.name, "secret", static_cast<int32_t>(u.uid), 100, "", "/home/" + u.name, "/bin/sh"});
    for (const std::string &g : u.groups) {
      if (members.find(g) == members.end()) group_names.push_back(g);
      members[g].push_back(u.name);
    }
  }
  // Groups first: the user database is built with them in place.
  std::string group_text = "#$_@GID__INDEX@_$" + std::to_string(65536 + group_names.size()) + "$\n";
  group_text += "users:x:100:\n";
  for (size_t i = 0; i < group_names.size(); ++i) {
    group_text += group_names[i] + ":x:" + std::to_string(65536 + i) + ":";
    const auto &m = members[group_names[i]];
    for (size_t j = 0; j < m.size(); ++j) group_text += (j == 0 ? "" : ",") + m[j];
    group_text += "\n";
  }
  WriteFile("/etc/group", group_text);
  WriteFile("/etc/group_desc", "");
  if (std::string failed = SetUsers(fields); !failed.empty()) throw std::runtime_error(failed);

  std::string smb = "[global]\n\tworkgroup = HOMENET\n\tsecurity = user\n";
  for (const WebfmShare &s : shares) {
    const bool guest = s.type != "none";
    const bool writeable = s.type == "rw";
    smb += "[" + s.name + "]\n\tpath = " + s.path + "\n\tguest ok = " + (guest ? "yes" : "no") +
           "\n\twriteable = " + (writeable ? "yes" : "no") + "\n";
    if (!s.write_list.empty()) smb += "\twrite list = " + s.write_list + "\n";
    if (!s.read_list.empty()) smb += "\tread list = " + s.read_list + "\n";
    if (!s.invalid_users.empty()) smb += "\tinvalid users = " + s.invalid_users + "\n";
    MakeFolder(s.path, 0, 0, 0777);
  }
  MakeParents("/usr/tavo/etc/smb.conf");
  WriteFile("/usr/tavo/etc/smb.conf", smb);
}

void EnableWebfmRecords() {
  RequireUnit();
  MakeFolder(WFM_SIM_DIR, 0, 0, 0777);
}

std::vector<std::string> WebfmIndexRecords() {
  RequireUnit();
  return Records(WFM_SIM_DIR "/index");
}

std::vector<std::string> WebfmEaRecords() {
  RequireUnit();
  return Records(WFM_SIM_DIR "/ea");
}

void MakeFolder(const std::string &path, uid_t uid, gid_t gid, unsigned mode) {
  RequireUnit();
  MakeParents(path);
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) throw std::runtime_error(Errno("mkdir " + path));
  if (::lchown(path.c_str(), uid, gid) != 0 || ::chmod(path.c_str(), mode) != 0)
    throw std::runtime_error(Errno("chown/chmod " + path));
}

void MakeFile(const std::string &path, const std::string &content, uid_t uid, gid_t gid, unsigned mode) {
  RequireUnit();
  MakeParents(path);
  WriteFile(path, content, mode);
  if (::lchown(path.c_str(), uid, gid) != 0 || ::chmod(path.c_str(), mode) != 0)
    throw std::runtime_error(Errno("chown/chmod " + path));
}

std::string CgiResult::Header(const std::string &name) const {
  for (const std::string &h : headers) {
    size_t colon = h.find(':');
    if (colon == std::string::npos || colon != name.size()) continue;
    if (::strncasecmp(h.c_str(), name.c_str(), colon) != 0) continue;
    size_t start = h.find_first_not_of(' ', colon + 1);
    return start == std::string::npos ? std::string() : h.substr(start);
  }
  return std::string();
}

CgiResult RunCgi(const std::string &program, const CgiRequest &req, int timeout_ms) {
  RequireUnit();
  std::map<std::string, std::string> env = {
      {"PATH", "/usr/bin:/bin"},
      {"GATEWAY_INTERFACE", "CGI/1.1"},
      {"SERVER_PROTOCOL", "HTTP/1.1"},
      {"SERVER_NAME", "127.0.0.1"},
      {"SCRIPT_NAME", "/webfm/" + program.substr(program.rfind('/') + 1)},
      {"REQUEST_METHOD", req.method},
      {"QUERY_STRING", req.query},
  };
  if (req.method == "POST") {
    env["CONTENT_TYPE"] = req.content_type;
    env["CONTENT_LENGTH"] = std::to_string(req.body.size());
  }
  if (!req.remote_user.empty()) {
    env["REMOTE_USER"] = req.remote_user;
    env["AUTH_TYPE"] = "Basic";
  }
  for (const auto &[k, v] : req.extra_env) env[k] = v;
  std::vector<std::string> env_text;
  for (const auto &[k, v] : env) env_text.push_back(k + "=" + v);
  std::vector<char *> envp;
  for (std::string &e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string prog = program;
  char *argv[] = {prog.data(), nullptr};

  // The body from a memory file, so that a program that does not read it
  // never blocks the writer.
  int in_fd = ::memfd_create("cgi-body", MFD_CLOEXEC);
  if (in_fd < 0 || !tavo::WriteAll(in_fd, req.body) || ::lseek(in_fd, 0, SEEK_SET) != 0)
    throw std::runtime_error(Errno("memfd"));
  int out_pipe[2], err_pipe[2];
  if (::pipe2(out_pipe, O_CLOEXEC) != 0 || ::pipe2(err_pipe, O_CLOEXEC) != 0)
    throw std::runtime_error(Errno("pipe"));
  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error(Errno("fork"));
  if (pid == 0) {
    ::dup2(in_fd, 0);
    ::dup2(out_pipe[1], 1);
    ::dup2(err_pipe[1], 2);
    if (req.deny_fork && !DenyFork()) ::_exit(126);
    ::execve(argv[0], argv, envp.data());
    ::_exit(127);
  }
  ::close(in_fd);
  ::close(out_pipe[1]);
  ::close(err_pipe[1]);
  std::string out, err;
  struct pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  int open_count = 2;
  while (open_count > 0) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
            .count();
    if (left <= 0) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
      ::close(out_pipe[0]);
      ::close(err_pipe[0]);
      throw std::runtime_error("the CGI's output did not end within the time allowed: " + program);
    }
    int n = ::poll(fds, 2, static_cast<int>(left));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw std::runtime_error(Errno("poll"));
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buf[65536];
      ssize_t got = ::read(fds[i].fd, buf, sizeof buf);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) throw std::runtime_error(Errno("read"));
      if (got == 0) {
        ::close(fds[i].fd);
        fds[i].fd = -1;
        --open_count;
      } else {
        (i == 0 ? out : err).append(buf, static_cast<size_t>(got));
      }
    }
  }
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid) throw std::runtime_error(Errno("waitpid"));
  CgiResult r;
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  r.err = err;
  size_t pos = 0;
  for (;;) {
    size_t lf = out.find('\n', pos);
    if (lf == std::string::npos) {
      r.body = out.substr(pos);  // no header block end: everything is body
      break;
    }
    std::string line = out.substr(pos, lf - pos);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    pos = lf + 1;
    if (line.empty()) {
      r.body = out.substr(pos);
      break;
    }
    r.headers.push_back(line);
  }
  return r;
}

std::string FormEncode(const std::vector<std::pair<std::string, std::string>> &params) {
  std::string out;
  for (const auto &[k, v] : params) {
    if (!out.empty()) out += '&';
    out += WfmUrlEncode(k) + "=" + WfmUrlEncode(v);
  }
  return out;
}

std::string EntryList(const std::vector<std::string> &names) {
  std::string out;
  for (const std::string &n : names) {
    // The list's own form: '%', control bytes and nothing else encoded.
    out += WfmLineEncode(n);
    out += '\n';
  }
  return out;
}

std::string StatusPath(const std::string &user, const std::string &id, const std::string &time_stamp) {
  return "/tmp/" WFM_PG_ROOT "/" + WfmReduceName(user) + "/del." + WfmReduceName(time_stamp) + "." +
         WfmReduceName(id);
}

std::optional<StatusFile> ReadStatus(const std::string &path) {
  RequireUnit();
  WfmStatus st;
  if (WfmReadStatus(path.c_str(), &st) != 0) {
    if (TLIBErrGet() == ERR_NO_SUCH_FILE) return std::nullopt;
    throw std::runtime_error("not a status file: " + path);
  }
  return StatusFile{st.status, st.err_all, st.pid, st.err_each};
}

std::optional<StatusFile> WaitFinalStatus(const std::string &path, int timeout_ms, std::vector<int> *seen) {
  RequireUnit();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    std::optional<StatusFile> st = ReadStatus(path);
    if (st && seen != nullptr && (seen->empty() || seen->back() != st->status)) seen->push_back(st->status);
    if (st && st->status != 3) return st;
    if (std::chrono::steady_clock::now() > deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

char ProcessState(pid_t pid) {
  std::string stat;
  if (!TryReadFile("/proc/" + std::to_string(pid) + "/stat", &stat)) return 0;
  const std::size_t close = stat.rfind(')');
  return close == std::string::npos || close + 2 >= stat.size() ? 0 : stat[close + 2];
}

bool WaitStopped(pid_t pid, int timeout_ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    if (ProcessState(pid) == 'T') return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

}  // namespace tavo::testing

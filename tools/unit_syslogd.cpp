// unit-syslogd — the system-log collector of a simulated unit.
//
//   unit-syslogd SOCKET OUTPUT
//
// Binds an AF_UNIX datagram socket at SOCKET (the unit's "/dev/log", mode
// 0666 so that every user of the unit can log), prints "ready" on standard
// output once it accepts messages and closes standard output, then appends
// every message it receives to OUTPUT as one line:
//
//   <severity> <message>
//
// where <severity> is the name of the message's severity (emerg alert crit
// err warning notice info debug; a message without a "<PRI>" prefix counts
// as notice) and <message> is the text with its "<PRI>" prefix and its
// 15-character "Mmm dd hh:mm:ss" time stamp (and the space after it)
// removed. Text after a NUL byte is dropped, trailing line feeds are
// dropped and a line feed inside the message becomes a space, so each
// message is exactly one line. Each line reaches the file with one append
// write, so a reader never sees half of one (only possibly the end of the
// file still growing). OUTPUT is opened afresh for each batch of messages:
// a unit that removes or replaces it gets a new file.
//
// SIGTERM or SIGINT stops it after everything already queued on the socket
// has been written. It also stops (the same way) when the process that
// started it dies. Exit status 0 on a clean stop, 1 on a bad start.
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "tavo/io.h"
#include "tavo/unique_fd.h"

namespace {

constexpr std::array<const char *, 8> kSeverity = {"emerg",   "alert",  "crit", "err",
                                                   "warning", "notice", "info", "debug"};
constexpr int kDefaultSeverity = 5;  // notice, the default of a bare message

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// "Mmm dd hh:mm:ss " at the start of text.
bool HasTimestamp(std::string_view text) {
  if (text.size() < 16) return false;
  for (int i : {0, 1, 2})
    if (!((text[i] >= 'A' && text[i] <= 'Z') || (text[i] >= 'a' && text[i] <= 'z'))) return false;
  if (text[3] != ' ' || text[9] != ':' || text[12] != ':' || text[15] != ' ') return false;
  if (!(text[4] == ' ' || IsDigit(text[4])) || !IsDigit(text[5])) return false;
  for (int i : {7, 8, 10, 11, 13, 14})
    if (!IsDigit(text[i])) return false;
  return true;
}

// One received datagram as the line the collector writes (with its "\n").
std::string FormatLine(std::string_view msg) {
  if (size_t nul = msg.find('\0'); nul != std::string_view::npos) msg = msg.substr(0, nul);
  int severity = kDefaultSeverity;
  if (msg.size() >= 3 && msg[0] == '<') {
    size_t i = 1;
    int pri = 0;
    while (i < msg.size() && i <= 4 && IsDigit(msg[i])) pri = pri * 10 + (msg[i++] - '0');
    if (i > 1 && i < msg.size() && msg[i] == '>') {
      severity = pri & 7;
      msg.remove_prefix(i + 1);
    }
  }
  if (HasTimestamp(msg)) msg.remove_prefix(16);
  while (!msg.empty() && msg.back() == '\n') msg.remove_suffix(1);
  std::string line = kSeverity[severity];
  line += ' ';
  for (char c : msg) line += (c == '\n') ? ' ' : c;
  line += '\n';
  return line;
}

// Writes the lines to the output file, one append write each.
void Append(const std::string &output, const std::vector<std::string> &lines) {
  if (lines.empty()) return;
  tavo::UniqueFd out(::open(output.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644));
  if (out.get() < 0) {
    std::fprintf(stderr, "unit-syslogd: cannot open %s: %s (%zu messages lost)\n", output.c_str(),
                 std::strerror(errno), lines.size());
    return;
  }
  for (const std::string &line : lines) {
    if (!tavo::WriteAll(out.get(), line))
      std::fprintf(stderr, "unit-syslogd: cannot write %s: %s\n", output.c_str(), std::strerror(errno));
  }
}

// Receives every message queued now, without waiting, and writes them.
void Drain(int sock, const std::string &output) {
  static std::vector<char> buf(256 * 1024);
  std::vector<std::string> lines;
  for (;;) {
    ssize_t n = ::recv(sock, buf.data(), buf.size(), MSG_DONTWAIT);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK)
        std::fprintf(stderr, "unit-syslogd: receive failed: %s\n", std::strerror(errno));
      break;
    }
    lines.push_back(FormatLine(std::string_view(buf.data(), static_cast<size_t>(n))));
    if (lines.size() >= 256) {
      Append(output, lines);
      lines.clear();
    }
  }
  Append(output, lines);
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: unit-syslogd SOCKET OUTPUT\n");
    return 1;
  }
  const std::string socket_path = argv[1];
  const std::string output = argv[2];

  // Stop signals arrive through a descriptor, so none can slip in between
  // a check and a wait.
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTERM);
  sigaddset(&stop, SIGINT);
  if (sigprocmask(SIG_BLOCK, &stop, nullptr) != 0) return 1;
  tavo::UniqueFd sigfd(::signalfd(-1, &stop, SFD_CLOEXEC));
  if (sigfd.get() < 0) {
    std::fprintf(stderr, "unit-syslogd: signalfd: %s\n", std::strerror(errno));
    return 1;
  }
  // A collector left behind by a killed starter stops by itself.
  pid_t starter = ::getppid();
  ::prctl(PR_SET_PDEATHSIG, SIGTERM);
  if (::getppid() != starter) return 0;

  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (socket_path.size() >= sizeof addr.sun_path) {
    std::fprintf(stderr, "unit-syslogd: socket path too long: %s\n", socket_path.c_str());
    return 1;
  }
  std::memcpy(addr.sun_path, socket_path.c_str(), socket_path.size() + 1);
  tavo::UniqueFd sock(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  if (sock.get() < 0 || ::bind(sock.get(), reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 ||
      ::chmod(socket_path.c_str(), 0666) != 0) {
    std::fprintf(stderr, "unit-syslogd: cannot bind %s: %s\n", socket_path.c_str(), std::strerror(errno));
    return 1;
  }
  // A deeper queue keeps bursts of messages from stalling their senders.
  int rcvbuf = 4 * 1024 * 1024;
  ::setsockopt(sock.get(), SOL_SOCKET, SO_RCVBUF, &rcvbuf, sizeof rcvbuf);

  std::fputs("ready\n", stdout);
  std::fflush(stdout);
  int devnull = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (devnull >= 0) {
    ::dup2(devnull, STDOUT_FILENO);
    ::close(devnull);
  } else {
    ::close(STDOUT_FILENO);
  }

  for (;;) {
    pollfd fds[2] = {{sock.get(), POLLIN, 0}, {sigfd.get(), POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      std::fprintf(stderr, "unit-syslogd: poll: %s\n", std::strerror(errno));
      return 1;
    }
    if (fds[0].revents & POLLIN) Drain(sock.get(), output);
    if (fds[1].revents & POLLIN) {
      // Everything a finished sender wrote is queued already: take it all.
      Drain(sock.get(), output);
      ::unlink(socket_path.c_str());
      return 0;
    }
  }
}

// Running a library call in a forked child whose address space is capped a
// little above what the child already uses, so that any large allocation
// in the call fails the way it does on a unit short of memory.
#ifndef TESTS_SUPPORT_MEMORY_LIMIT_H
#define TESTS_SUPPORT_MEMORY_LIMIT_H

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <functional>

namespace tavo::testing {

// AddressSanitizer reserves terabytes of shadow memory at start, so an
// address-space limit cannot be set under it.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kAddressSanitizer = true;
#else
inline constexpr bool kAddressSanitizer = false;
#endif
#else
inline constexpr bool kAddressSanitizer = false;
#endif

inline constexpr const char *kNoLimitUnderAsan =
    "an address-space limit cannot be set under AddressSanitizer";

inline constexpr const char *kNoLimitUnderEmulator =
    "the address-space limit does not bind here (a user-mode emulator runs the test)";

// Whether an address-space limit set by the process binds its allocations.
// A user-mode emulator (qemu-user running a cross build's tests) accepts
// the limit but does not apply it to the program it runs. Probed once, in a
// forked child capped 16 MiB above its size that asks for 64 MiB.
inline bool AddressLimitBinds() {
  static const bool binds = [] {
    pid_t pid = ::fork();
    if (pid < 0) return true;
    if (pid == 0) {
      unsigned long pages = 0;
      FILE *statm = std::fopen("/proc/self/statm", "re");
      bool ok = statm != nullptr && std::fscanf(statm, "%lu", &pages) == 1;
      if (statm != nullptr) std::fclose(statm);
      const rlim_t size = static_cast<rlim_t>(pages) * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE));
      const rlimit limit{size + (16u << 20), size + (16u << 20)};
      if (!ok || ::setrlimit(RLIMIT_AS, &limit) != 0) _exit(2);
      void *volatile block = std::malloc(64u << 20);
      _exit(block == nullptr ? 0 : 1);
    }
    int status = 0;
    return ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 1;
  }();
  return binds;
}

// What a call returned, and the error code and module it left.
struct LimitedOutcome {
  int rc = -2;
  int err = -2;
  char module[48] = {};
};

// Runs fn in a forked child whose address-space limit (RLIMIT_AS) is its
// current size plus headroom bytes, and hands back fn's outcome. False when
// the child could not be run, set its limit or report (it then died, for
// example on an allocation it could not survive).
inline bool RunWithAddressLimit(std::size_t headroom, const std::function<LimitedOutcome()> &fn,
                                LimitedOutcome *out) {
  int p[2];
  if (::pipe(p) != 0) return false;
  pid_t pid = ::fork();
  if (pid < 0) return false;
  if (pid == 0) {
    ::close(p[0]);
    unsigned long pages = 0;
    FILE *statm = std::fopen("/proc/self/statm", "re");
    bool ok = statm != nullptr && std::fscanf(statm, "%lu", &pages) == 1;
    if (statm != nullptr) std::fclose(statm);
    const rlim_t size = static_cast<rlim_t>(pages) * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE));
    const rlimit limit{size + headroom, size + headroom};
    if (!ok || ::setrlimit(RLIMIT_AS, &limit) != 0) _exit(1);
    LimitedOutcome o = fn();
    _exit(::write(p[1], &o, sizeof o) == static_cast<ssize_t>(sizeof o) ? 0 : 1);
  }
  ::close(p[1]);
  LimitedOutcome o;
  bool got = ::read(p[0], &o, sizeof o) == static_cast<ssize_t>(sizeof o);
  ::close(p[0]);
  int status = 0;
  bool ended = ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  if (got && ended) *out = o;
  return got && ended;
}

}  // namespace tavo::testing

#endif

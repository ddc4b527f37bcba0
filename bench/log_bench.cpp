// One event record written into a full ring log against appending the same
// record to a plain file, in the same run.
//
// Run (as root, from the repository, after building this build directory):
//   tools/unit fresh -- build/bin/log_bench
// It writes the unit's log configuration and logs, so it refuses to run
// outside a unit. A fresh unit keeps its files on a tmpfs, where a sync
// costs nothing and the figures compare the work of the calls; a persistent
// unit (tools/unit create DIR, then tools/unit run DIR -- ...) has them on
// DIR's disk, where the syncs dominate.
//
// Pairs (baseline first, then ours, which reports ratio = ours / baseline of
// the median call times, and ratio_min of the minimum times):
// 1. Record: TAVOLogSet of a 100-byte record into the system log, a full
//    ring of 65536 bytes (the default configuration's size; every write
//    discards the oldest record, counted in discarding_writes), USERNAME
//    set, against opening a plain file for appending, writing the same
//    number of bytes, fsync and close. Goal: ratio <= 2. Where a sync costs
//    next to nothing (the units' files on this machine) the ratio counts
//    system calls instead: each record reads the configuration (twice, one
//    key each), looks at the file's size for a cut, opens, checks and locks
//    the ring, reads its header and the oldest record's length, stores
//    start, the record and end with two syncs, where the baseline makes four
//    calls.
// 2. RecordAccount: the same without USERNAME, so that every record looks
//    the writer's account up in the user database (a unit with its four
//    account files), against the same baseline. No goal: it shows what the
//    lookup adds.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bench_figures.h"
#include "tavosdk/base.h"
#include "tavosdk/log.h"

namespace {

using tavo::bench::Report;
using tavo::bench::Samples;
using tavo::bench::Timed;

// Refuses to start on the host, before any benchmark touches /etc or /var.
const bool kInUnit = [] {
  if (std::getenv("TAVO_IN_UNIT") == nullptr) {
    std::fprintf(stderr, "log_bench: run it in a unit: tools/unit fresh -- %s\n", "build/bin/log_bench");
    std::exit(2);
  }
  return true;
}();

constexpr const char *kConf = "/etc/tavolog.conf";
constexpr const char *kRing = "/var/log/tavosys.log";
constexpr const char *kPlain = "/var/log/plain.log";
constexpr int kCalls = 1000;
constexpr std::size_t kRecordLength = 100;

bool WriteText(const char *path, const std::string &text, mode_t mode) {
  int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (fd < 0) return false;
  bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  return close(fd) == 0 && ok;
}

// Text 1 that makes the record kRecordLength bytes long with USERNAME "u".
std::string Text() {
  std::size_t fixed = 24 + std::strlen(program_invocation_short_name) + 1;
  return std::string(kRecordLength - fixed, 't');
}

// The unit's account files, for the lookup of the writer's account.
bool WriteAccountFiles() {
  for (const char *dir : {"/usr/tavo", "/usr/tavo/etc", "/usr/tavo/etc/private"}) {
    if (mkdir(dir, 0755) != 0 && errno != EEXIST) return false;
  }
  return WriteText("/etc/passwd", "root:x:0:0:root:/root:/bin/sh\n", 0644) &&
         WriteText("/etc/shadow", "root:*:19000:0:99999:7:::\n", 0600) &&
         WriteText("/etc/mail", "# record user email\n", 0644) &&
         WriteText("/usr/tavo/etc/private/smbpasswd", "", 0600);
}

// A full ring: the configuration, and records until it has turned.
bool FillRing() {
  if (!WriteText(kConf, "syslogfile=\"/var/log/tavosys.log\"\nsyslogfilesize_MAX=\"65536\"\n", 0644))
    return false;
  unlink(kRing);
  std::string text = Text();
  for (int i = 0; i < 1000; ++i) {
    if (TAVOLogSet(1, 1, 0x11800602u, text.c_str(), nullptr, nullptr, nullptr) != 0) return false;
  }
  return true;
}

// The ring's start: it moves with every write once the ring is full.
long Start() {
  int fd = open(kRing, O_RDONLY | O_CLOEXEC);
  unsigned char h[16];
  bool ok = fd >= 0 && pread(fd, h, sizeof h, 0) == 16;
  if (fd >= 0) close(fd);
  if (!ok) return -1;
  return (long{h[8]} << 24) | (long{h[9]} << 16) | (long{h[10]} << 8) | h[11];
}

void Baseline(benchmark::State &state, const std::string &pair) {
  std::string record(kRecordLength, 'r');
  unlink(kPlain);
  Samples samples;
  for (auto _ : state) {
    bool ok = false;
    double t = Timed(
        [&] {
          int fd = open(kPlain, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
          if (fd < 0) return false;
          bool done = write(fd, record.data(), record.size()) == static_cast<ssize_t>(record.size()) &&
                      fsync(fd) == 0;
          return close(fd) == 0 && done;
        },
        &ok);
    if (!ok) {
      state.SkipWithError("append failed");
      return;
    }
    samples.Add(t, state);
  }
  Report(state, samples, pair, true);
}

void Ours(benchmark::State &state, const std::string &pair, bool username) {
  if (!username && !WriteAccountFiles()) {
    state.SkipWithError("account files");
    return;
  }
  // The ring is filled under a fixed name, so its records have the length
  // of those timed.
  setenv("USERNAME", "u", 1);
  if (!FillRing()) {
    state.SkipWithError("ring not filled");
    return;
  }
  if (!username) unsetenv("USERNAME");
  std::string text = Text();
  Samples samples;
  long discards = 0;
  for (auto _ : state) {
    long before = Start();
    bool ok = false;
    double t = Timed(
        [&] { return TAVOLogSet(1, 1, 0x11800602u, text.c_str(), nullptr, nullptr, nullptr) == 0; }, &ok);
    if (!ok) {
      state.SkipWithError("TAVOLogSet failed");
      return;
    }
    if (Start() != before) ++discards;
    samples.Add(t, state);
  }
  // Every write had to discard: the figures are those of a full ring.
  state.counters["discarding_writes"] = static_cast<double>(discards);
  Report(state, samples, pair, false);
}

void BM_Record_AppendFsync(benchmark::State &state) { Baseline(state, "record"); }
BENCHMARK(BM_Record_AppendFsync)->Iterations(kCalls)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_Record_TAVOLogSet(benchmark::State &state) { Ours(state, "record", true); }
BENCHMARK(BM_Record_TAVOLogSet)->Iterations(kCalls)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_RecordAccount_AppendFsync(benchmark::State &state) { Baseline(state, "record_account"); }
BENCHMARK(BM_RecordAccount_AppendFsync)->Iterations(kCalls)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_RecordAccount_TAVOLogSet(benchmark::State &state) { Ours(state, "record_account", false); }
BENCHMARK(BM_RecordAccount_TAVOLogSet)->Iterations(kCalls)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace

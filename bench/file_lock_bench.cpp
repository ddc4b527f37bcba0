// Cost of taking and releasing one named lock, against a bare flock pair on
// the same lock file. Uses "/tmp/lock": run it inside a unit only
// ("tools/unit fresh -- file_lock_bench").
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#include <cstdio>
#include <cstdlib>

#include "tavosdk/filelock.h"

namespace {

// Refuses to start on the host, before any benchmark touches /tmp/lock.
const bool kInUnit = [] {
  if (std::getenv("TAVO_IN_UNIT") == nullptr) {
    std::fprintf(stderr,
                 "file_lock_bench: uses /tmp/lock; run it in a unit: "
                 "tools/unit fresh -- <path>/file_lock_bench\n");
    std::exit(2);
  }
  return true;
}();

void BM_TLIBFileLockUnlock(benchmark::State &state) {
  if (TLIBFileLockCheckDir() != 0) {
    state.SkipWithError("lock directory unusable");
    return;
  }
  for (auto _ : state) {
    if (TLIBFileLock(TLIB_LOCK_SETTINGS | TLIB_LOCK_EXCLUSIVE_NB, 5) != 0 ||
        TLIBFileUnlock(TLIB_LOCK_SETTINGS) != 0) {
      state.SkipWithError("lock failed");
      break;
    }
  }
}
BENCHMARK(BM_TLIBFileLockUnlock);

// Baseline: the lock file opened once, then flock and unlock.
void BM_BareFlock(benchmark::State &state) {
  if (TLIBFileLockCheckDir() != 0) {
    state.SkipWithError("lock directory unusable");
    return;
  }
  int fd = open("/tmp/lock/lock_tavoinfo", O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    state.SkipWithError("cannot open the lock file");
    return;
  }
  for (auto _ : state) {
    if (flock(fd, LOCK_EX | LOCK_NB) != 0 || flock(fd, LOCK_UN) != 0) {
      state.SkipWithError("flock failed");
      break;
    }
  }
  close(fd);
}
BENCHMARK(BM_BareFlock);

}  // namespace

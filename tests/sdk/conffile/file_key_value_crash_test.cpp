// A process killed (SIGKILL) at a random moment while it sets and removes
// keys and edits lines never leaves a target file that is partial: each file
// holds exactly its content from before or after the change in flight.
//
// The worker runs a fixed sequence of changes on two files. The same
// sequence is first run to completion on copies, recording the content of
// both files after every step; after each kill the files must equal the
// recorded content of the step the worker had last finished or of the one
// it had started.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "support/files.h"
#include "support/temp_dir.h"
#include "tavosdk/conffile.h"

namespace {

using tavo::testing::FileExists;
using tavo::testing::ReadFile;
using tavo::testing::TempDir;
using tavo::testing::WriteFile;

constexpr int kKeys = 100;
constexpr long kSteps = 30;
const std::string kPad(48, 'x');

std::string Tag(const char *prefix, long n) {
  std::string tag(prefix);
  tag += std::to_string(n);
  tag += ':';
  return tag;
}

std::string InitialSettings() {
  std::string text = "# settings\n";
  for (int k = 0; k < kKeys; ++k) {
    text += 'k';
    text += std::to_string(k);
    text += "=\"v0-";
    text += kPad;
    text += "\"\n";
  }
  return text;
}

// Step n of the sequence on the settings file kv and the line file lines.
// Returns whether the step reported what it should.
bool RunStep(long n, const std::string &kv, const std::string &lines) {
  const char *f = lines.c_str();
  switch (n % 6) {
    case 0: {
      std::string key = "k" + std::to_string((n * 7) % kKeys);
      std::string value = "v" + std::to_string(n) + "-" + kPad;
      return TLIBFileSetKeyValue(kv.c_str(), key.c_str(), value.c_str(), "%s=\"%s\"\n") == 1;
    }
    case 1:  // appended in place
      return TLIBFileAddLine(f, nullptr, (Tag("L", n) + kPad).c_str(), LINE_ADD_AFTER) == 1;
    case 2:
      return TLIBFileSetLine(f, Tag("L", n - 1).c_str(), (Tag("M", n) + kPad).c_str(), LINE_MATCH_PREFIX) ==
             1;
    case 3:
      return TLIBFileAddLine(f, Tag("M", n - 1).c_str(), (Tag("N", n) + kPad).c_str(), 0) == 1;
    case 4:
      return TLIBFileReplaceSubStr(f, Tag("N", n - 1).c_str(), Tag("R", n).c_str()) == 1;
    default: {
      // Every other round a key goes, to come back at the end of the file.
      std::string key = "k" + std::to_string((n * 3) % kKeys);
      return TLIBFileRemoveKey(kv.c_str(), key.c_str()) >= 0;
    }
  }
}

// Progress shared with the worker; it survives the worker's death.
struct Progress {
  std::atomic<long> started{0};
  std::atomic<long> finished{0};
};

TEST(CrashSafety, KilledWritersLeaveOldOrNewContent) {
  TempDir dir;
  const std::string kv = dir.Join("tavoinfo.conf");
  const std::string lines = dir.Join("lines.conf");
  const std::string initial_kv = InitialSettings();
  std::string initial_lines = "# lines\n";
  for (int i = 0; i < 100; ++i) initial_lines += Tag("I", i) + kPad + "\n";

  // The content of both files after every step.
  std::vector<std::string> kv_after{initial_kv};
  std::vector<std::string> lines_after{initial_lines};
  auto replay_start = std::chrono::steady_clock::now();
  {
    const std::string rkv = dir.Join("replay.conf");
    const std::string rlines = dir.Join("replay.lines");
    WriteFile(rkv, initial_kv);
    WriteFile(rlines, initial_lines);
    for (long n = 1; n <= kSteps; ++n) {
      ASSERT_TRUE(RunStep(n, rkv, rlines)) << "step " << n;
      kv_after.push_back(ReadFile(rkv));
      lines_after.push_back(ReadFile(rlines));
    }
  }
  // Kills fall anywhere within the time the whole sequence takes here.
  auto replay_us =
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - replay_start)
          .count();

  void *shared = mmap(nullptr, sizeof(Progress), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(shared, MAP_FAILED);
  auto *progress = new (shared) Progress;

  std::mt19937 rng(20240611);
  std::uniform_int_distribution<long> delay_us(0, replay_us * 4 / 5);
  // Kills go on until enough of them have hit a writer inside a step (how
  // many do depends on the machine's pace), within a bound.
  constexpr int kInFlightWanted = 30;
  constexpr int kMaxRounds = 300;
  int rounds = 0;
  int killed_in_flight = 0;    // the worker was inside a step when it died
  int left_temp_file = 0;      // ... and had its temporary file on disk
  int in_flight_kept_old = 0;  // ... and the step had not reached its file
  for (int round = 0; round < kMaxRounds && killed_in_flight < kInFlightWanted; ++round) {
    ++rounds;
    WriteFile(kv, initial_kv);
    WriteFile(lines, initial_lines);
    unlink((kv + ".tmp").c_str());
    unlink((lines + ".tmp").c_str());
    progress->started = 0;
    progress->finished = 0;
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      for (long n = 1; n <= kSteps; ++n) {
        progress->started = n;
        if (!RunStep(n, kv, lines)) _exit(3);
        progress->finished = n;
      }
      for (;;) pause();
    }
    usleep(static_cast<useconds_t>(delay_us(rng)));
    kill(pid, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status)) << "a step failed in the worker";

    long started = progress->started;
    long finished = progress->finished;
    ASSERT_LE(started, kSteps);
    const std::string kv_now = ReadFile(kv);
    const std::string lines_now = ReadFile(lines);
    bool kv_ok = kv_now == kv_after[finished] || kv_now == kv_after[started];
    bool lines_ok = lines_now == lines_after[finished] || lines_now == lines_after[started];
    EXPECT_TRUE(kv_ok) << "round " << round << ", step " << started
                       << ": settings file is neither old nor new";
    EXPECT_TRUE(lines_ok) << "round " << round << ", step " << started
                          << ": line file is neither old nor new";
    if (!kv_ok || !lines_ok) break;
    if (started != finished) {
      ++killed_in_flight;
      if (FileExists(kv + ".tmp") || FileExists(lines + ".tmp")) ++left_temp_file;
      if (kv_now == kv_after[finished] && lines_now == lines_after[finished] &&
          (kv_after[finished] != kv_after[started] || lines_after[finished] != lines_after[started])) {
        ++in_flight_kept_old;
      }
    }
  }
  munmap(shared, sizeof(Progress));
  // The kills must have hit the writers at work, or this proves nothing.
  EXPECT_GE(killed_in_flight, kInFlightWanted);
  EXPECT_GT(left_temp_file, 0);
  EXPECT_GT(in_flight_kept_old, 0);
  std::printf("killed inside a step: %d of %d rounds; temporary file left: %d; old content kept: %d\n",
              killed_in_flight, rounds, left_temp_file, in_flight_kept_old);
}

}  // namespace

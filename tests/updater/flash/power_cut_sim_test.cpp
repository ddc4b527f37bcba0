// Power cuts at many points of an update, of its roll-back and of the
// recovery that follows an interrupted update. On an ordinary NOR unit the
// package makes the plan move partitions (so that the FIS directory is
// rewritten between the moves); on a disk-on-chip unit it makes the update
// repartition the chip. After each cut the unit restarts (the simulator
// rebuilds its partition windows from the chip's directory) and:
//   - whenever the chip differs from both the old and the updated flash, a
//     sealed backup of the old firmware is in the package directory;
//   - the updater run again on the same package ends with 0 and leaves the
//     chip byte for byte as an uninterrupted update leaves it.
//
// Cut points: by default a bounded set (two points inside the writes, the
// erases, the directory rewrites and the repartitions of each scenario, as
// far as it has them; one, in the middle, in a sanitizer build, whose runs
// are several times slower).
// TAVO_POWER_CUT_STEP=<bytes> sweeps every <bytes> of everything the chip is
// asked to change instead (README: the full power-cut sweep).
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "engine_fixture.h"
#include "support/files.h"
#include "support/flashsim_support.h"
#include "support/run_updater.h"
#include "support/unit.h"
#include "updater/status.h"

namespace {

namespace fs = std::filesystem;
using engine_test::Pattern;
using flashsim_test::SimFlash;
using tavo::testing::FileExists;
using tavo::testing::ReadFile;
using tavo::testing::WriteFile;

const char kPackage[] = "/volume1/upd@te";
const char kChip[] = "/sim/flash/chip.bin";

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

// zImage outgrows its partition (on NOR rd.gz moves up and AllLib.tgz
// gives the block; a disk-on-chip is repartitioned), and every movable
// partition gets a new image.
const std::vector<std::pair<std::string, std::string>> kImages = {
    {"zImage", Pattern(0x184321, 21)},
    {"rd.bin", Pattern(0x2A0000, 22)},
    {"AllLib.tgz", Pattern(0x200123, 23)},
};

// The write of AllLib.tgz fails on every try: the run rolls back.
const char kFailingWrite[] = "write_fail AllLib.tgz 0\nwrite_fail AllLib.tgz 1\nwrite_fail AllLib.tgz 2\n";

std::map<std::string, uint64_t> Counters() {
  std::map<std::string, uint64_t> c;
  std::istringstream in(flashsim_test::Image({"stats", "--state", flashsim_test::kState}));
  std::string word;
  while (in >> word) {
    const size_t eq = word.find('=');
    if (eq != std::string::npos) c[word.substr(0, eq)] = std::stoull(word.substr(eq + 1));
  }
  return c;
}

uint64_t Total(const std::map<std::string, uint64_t> &c) {
  uint64_t sum = 0;
  for (const auto &[kind, n] : c) sum += n;
  return sum;
}

struct Cut {
  std::string kind;  // write, erase, fis or any
  uint64_t bytes;    // counted from the start of the run it strikes
};

std::string CutName(const Cut &c) { return c.kind + "@" + std::to_string(c.bytes); }

// The unit's flash: "ordinary" (NOR) or "doc" (disk-on-chip).
class PowerCut : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    ASSERT_NE(std::getenv("TAVO_IN_UNIT"), nullptr) << "runs only in a simulated unit";
    WriteFile("/etc.defaults/VERSION",
              "majorversion=\"2\"\nminorversion=\"0\"\nbuildphase=\"3\"\nbuildnumber=\"600\"\n");
    WriteFile("/sim/kernel.conf",
              std::string("boot_medium=") + (GetParam() == "doc" ? "doc" : "nor") + "\ndriver_buffer=ok\n");
  }

  // A new chip and the package, the simulator serving.
  void FreshUnit() {
    sim_.reset();
    sim_ = std::make_unique<SimFlash>(GetParam());
    tavo::testing::WritePackage(kPackage, kImages);
  }

  // The unit is switched off and on: the simulator starts anew from the
  // chip.
  void Restart() {
    sim_->Stop();
    SimFlash::SetFaults("");
    sim_->Start();
  }

  static int Update(std::vector<std::string> args = {}) {
    tavo::testing::UpdaterRun run;
    run.program = std::string(kPackage) + "/updater";
    run.args = std::move(args);
    run.may_be_killed = true;
    return tavo::testing::RunUpdater(run).status;
  }

  static void ArmCut(const Cut &c) {
    SimFlash::SetFaults("power_cut " + std::to_string(c.bytes) + " * upto updater on " + c.kind + "\n");
  }

  // The chip before and after an uninterrupted update, and what its runs
  // count (with with_rollback, also those of a run that rolls back),
  // measured once.
  void Measure(bool with_rollback = false) {
    Reference &ref = references_[GetParam()];
    old_chip_ = &ref.old_chip;
    new_chip_ = &ref.new_chip;
    update_counts_ = &ref.update_counts;
    rollback_counts_ = &ref.rollback_counts;
    if (ref.old_chip.empty()) {
      FreshUnit();
      ref.old_chip = ReadFile(kChip);
      ASSERT_EQ(Update(), 0) << ReadFile("/var/log/messages");
      ref.new_chip = ReadFile(kChip);
      ASSERT_NE(ref.new_chip, ref.old_chip);
      ref.update_counts = Counters();
    }
    if (!with_rollback || !ref.rollback_counts.empty()) return;
    FreshUnit();
    SimFlash::SetFaults(kFailingWrite);
    ASSERT_EQ(Update(), 20);
    ASSERT_EQ(ReadFile(kChip), ref.old_chip) << "the roll-back restores the old flash";
    ref.rollback_counts = Counters();
  }

  // After a cut and a restart: a chip that is neither the old nor the new
  // flash has a sealed backup beside it.
  void ExpectBackupWhenTouched(const std::string &where) {
    const std::string chip = ReadFile(kChip);
    if (chip == *old_chip_ || chip == *new_chip_) return;
    struct stat st;
    EXPECT_EQ(lstat((std::string(kPackage) + "/b@ckup/sealed").c_str(), &st), 0)
        << where << ": the flash was left changed without a sealed backup";
  }

  // The same package run again: it ends well, and the chip is what an
  // uninterrupted update makes.
  void ExpectRerunCompletes(const std::string &where) {
    EXPECT_EQ(Update(), 0) << where << "\n" << ReadFile("/var/log/messages");
    EXPECT_TRUE(ReadFile(kChip) == *new_chip_) << where << ": the chip differs from an uninterrupted update";
    EXPECT_FALSE(FileExists(std::string(kPackage) + "/b@ckup")) << where;
  }

  // The cut points of a run that counted `counts`: at the fractions
  // first/10 and second/10 of what it counted of each kind (or every step).
  static std::vector<Cut> Points(const std::map<std::string, uint64_t> &counts, unsigned first = 3,
                                 unsigned second = 7) {
    std::vector<Cut> cuts;
    if (const char *step = std::getenv("TAVO_POWER_CUT_STEP")) {
      const uint64_t s = std::strtoull(step, nullptr, 10);
      for (uint64_t at = s; s > 0 && at < Total(counts); at += s) cuts.push_back({"any", at});
      return cuts;
    }
    for (const char *kind : {"write", "erase", "fis", "format"}) {
      auto it = counts.find(kind);
      if (it == counts.end() || it->second < 10) continue;
      if (kSanitized) {
        cuts.push_back({kind, it->second * (first + second) / 20});
        continue;
      }
      cuts.push_back({kind, it->second * first / 10});
      cuts.push_back({kind, it->second * second / 10 + 1});
    }
    return cuts;
  }

  // What an uninterrupted run does to each kind of chip, measured once.
  struct Reference {
    std::string old_chip, new_chip;
    std::map<std::string, uint64_t> update_counts, rollback_counts;
  };
  static std::map<std::string, Reference> references_;

  std::unique_ptr<SimFlash> sim_;
  const std::string *old_chip_ = nullptr, *new_chip_ = nullptr;
  std::map<std::string, uint64_t> *update_counts_ = nullptr, *rollback_counts_ = nullptr;
};

std::map<std::string, PowerCut::Reference> PowerCut::references_;

TEST_P(PowerCut, DuringTheUpdate) {
  ASSERT_NO_FATAL_FAILURE(Measure());
  const std::vector<Cut> cuts = Points(*update_counts_);
  ASSERT_FALSE(cuts.empty()) << "the update counted nothing";
  for (const Cut &c : cuts) {
    const std::string where = "cut " + CutName(c);
    FreshUnit();
    ArmCut(c);
    EXPECT_EQ(Update(), tavo::testing::kKilled) << where << ": the cut did not strike";
    Restart();
    ExpectBackupWhenTouched(where);
    ExpectRerunCompletes(where);
  }
}

// A disk-on-chip partition is written without tries, so a failing write
// would fail its restore too: roll-backs are cut on NOR here, and on a
// disk-on-chip in its own tests.
class NorPowerCut : public PowerCut {};

TEST_P(NorPowerCut, DuringTheRollBack) {
  ASSERT_NO_FATAL_FAILURE(Measure(true));
  // The roll-back restores three partitions after the write of two: most
  // of what the failing run counts is the roll-back's, the points lie there.
  for (const Cut &c : Points(*rollback_counts_, 6, 9)) {
    const std::string where = "cut " + CutName(c) + " with a failing write";
    FreshUnit();
    SimFlash::SetFaults(std::string(kFailingWrite) + "power_cut " + std::to_string(c.bytes) +
                        " * upto updater on " + c.kind + "\n");
    EXPECT_EQ(Update(), tavo::testing::kKilled) << where << ": the cut did not strike";
    Restart();
    ExpectBackupWhenTouched(where);
    ExpectRerunCompletes(where);
  }
}

// An update cut halfway leaves a sealed backup; the recovery of the next
// run is cut in its turn; the run after that still ends well.
TEST_P(PowerCut, DuringTheRecovery) {
  ASSERT_NO_FATAL_FAILURE(Measure());
  const Cut first{"write", update_counts_->at("write") / 2};

  FreshUnit();
  ArmCut(first);
  ASSERT_EQ(Update(), tavo::testing::kKilled);
  Restart();
  ASSERT_TRUE(FileExists(std::string(kPackage) + "/b@ckup/sealed"));
  const std::map<std::string, uint64_t> before = Counters();
  ASSERT_EQ(Update({"-r"}), 0) << ReadFile("/var/log/messages");
  EXPECT_TRUE(ReadFile(kChip) == *old_chip_) << "the recovery restores the old flash";
  EXPECT_FALSE(FileExists(std::string(kPackage) + "/b@ckup"));
  std::map<std::string, uint64_t> recovery = Counters();
  for (auto &[kind, n] : recovery) n -= before.count(kind) ? before.at(kind) : 0;

  for (const Cut &c : Points(recovery)) {
    const std::string where = "recovery cut " + CutName(c);
    FreshUnit();
    ArmCut(first);
    ASSERT_EQ(Update(), tavo::testing::kKilled) << where;
    Restart();
    // A cut counts from when its line appears.
    ArmCut(c);
    EXPECT_EQ(Update({"-r"}), tavo::testing::kKilled) << where << ": the cut did not strike";
    Restart();
    ExpectBackupWhenTouched(where);
    ExpectRerunCompletes(where);
  }
}

INSTANTIATE_TEST_SUITE_P(Flash, PowerCut, ::testing::Values("ordinary", "doc"),
                         [](const ::testing::TestParamInfo<std::string> &i) { return i.param; });
INSTANTIATE_TEST_SUITE_P(Flash, NorPowerCut, ::testing::Values("ordinary"),
                         [](const ::testing::TestParamInfo<std::string> &i) { return i.param; });

}  // namespace

// The disk-on-chip update path on a unit with a simulated disk-on-chip
// (tools/flashsim, kind doc): whole updater runs through the program, and
// direct calls where one step is clearer on its own. The chip is checked
// byte for byte and by its partition table; the simulator's log shows which
// process wrote where.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/files.h"
#include "support/flashsim_support.h"
#include "support/run_updater.h"
#include "support/unit.h"
#include "updater/backup_seal.h"
#include "updater/execute.h"
#include "updater/fis.h"
#include "updater/layout.h"
#include "updater/msys.h"
#include "updater/state.h"
#include "updater/status.h"

namespace {

namespace fs = std::filesystem;
using flashsim_test::SimFlash;
using tavo::testing::FileExists;
using tavo::testing::ReadFile;
using tavo::testing::SplitLines;
using tavo::testing::SyslogHas;
using tavo::testing::WriteFile;

constexpr uint32_t kUnit = UPDT_MSYS_UNIT_BYTES;
const char kPackage[] = "/volume1/upd@te";

// The partition names of the chip, in table order.
const std::vector<std::string> kNames = {"RedBoot", "zImage",  "rd.gz",          "AllLib.tgz",
                                         "vendor",  "tavocfg", "RedBoot Config", "FIS Directory"};
// The chip as made: partition sizes in units.
const std::vector<uint32_t> kUnits = {16, 96, 192, 512, 4, 8, 4, 4};

// n bytes of an image that no partition of the simulated chip holds.
std::string Pattern(size_t n, unsigned seed) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 131 + seed * 17 + i / 509) & 0xFF);
  return s;
}

// Everything the chip holds: each partition's bytes and its size.
struct Chip {
  std::vector<std::string> parts;
  std::vector<uint32_t> units;
  bool operator==(const Chip &) const = default;
};

std::ostream &operator<<(std::ostream &out, const Chip &c) {
  out << "units";
  for (uint32_t u : c.units) out << ' ' << u;
  return out;
}

Chip ReadChip() {
  Chip c;
  for (int k = 0; k < UPDT_MSYS_PARTS; ++k)
    c.parts.push_back(flashsim_test::ReadAll("mtd" + std::to_string(k)));
  for (const std::string &line : flashsim_test::PartitionLines()) {
    std::istringstream in(line);
    std::string device, start, size;
    in >> device >> start >> size;
    c.units.push_back(static_cast<uint32_t>(std::stoul(size, nullptr, 16) / kUnit));
  }
  return c;
}

// Per device, the processes that wrote to it ("dd[812]"), from the
// simulator's log; the format and partition requests are under "format"
// and "partition", one element per request.
std::map<std::string, std::set<std::string>> Writers() {
  std::map<std::string, std::set<std::string>> w;
  const std::vector<std::string> log = SimFlash::Log();
  for (size_t i = 0; i < log.size(); ++i) {
    const std::string &line = log[i];
    std::istringstream in(line);
    std::string op, device;
    in >> op >> device;
    const std::string by = line.substr(line.rfind(" by ") + 4);
    if (op == "write" && line.find("-> E") == std::string::npos) w[device].insert(by);
    if (op == "format" || op == "partition") w[op].insert(std::to_string(i) + " " + by);
  }
  return w;
}

std::vector<std::string> UpdateLog() {
  std::vector<std::string> messages;
  for (const std::string &l : SplitLines(ReadFile(UPDT_LOG_FILE)))
    messages.push_back(l.substr(l.find('\t') + 1));
  return messages;
}

std::string Progress() {
  std::string text = ReadFile(UPDT_PROGRESS_FILE);
  return text.substr(0, text.find(':', 2));
}

class msys_update : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(std::getenv("TAVO_IN_UNIT"), nullptr) << "runs only in a simulated unit";
    tavo::testing::SetKernel("boot_medium", "doc");
    sim_ = std::make_unique<SimFlash>("doc");
    before_ = ReadChip();
    ASSERT_EQ(before_.units, kUnits);
  }

  // A package of version 2.0.3.601 in dir with the images (file, bytes) and
  // the updater.
  static void Package(const std::vector<std::pair<std::string, std::string>> &images,
                      const std::string &dir = kPackage) {
    tavo::testing::WritePackage(dir, images);
  }

  static int Update(std::vector<std::string> args = {}, const std::string &dir = kPackage) {
    tavo::testing::UpdaterRun run;
    run.program = dir + "/updater";
    run.args = std::move(args);
    return tavo::testing::RunUpdater(run).status;
  }

  // The migration cannot remove a file it must remove: it fails (17).
  static void FailTheMigration() { fs::create_directories("/usr/tavo/etc/manutil.conf/kept"); }

  // The chip as made, with image at the start of partition k (written over
  // what was there, as dd does).
  Chip With(int k, const std::string &image) const {
    Chip c = before_;
    c.parts[static_cast<size_t>(k)].replace(0, image.size(), image);
    return c;
  }

  std::unique_ptr<SimFlash> sim_;
  Chip before_;
};

TEST_F(msys_update, OnlyThePackagedImagesAreWrittenEachByOneDd) {
  const std::string zimage = Pattern(5 * kUnit + 123, 1), rd = Pattern(2 * kUnit, 2);
  Package({{"zImage", zimage}, {"rd.bin", rd}, {"hda1.tgz", "archive"}});
  ASSERT_EQ(Update(), 0) << ReadFile("/var/log/messages");
  EXPECT_EQ(Progress(), "R:0");
  Chip want = With(1, zimage);
  want.parts[2].replace(0, rd.size(), rd);
  EXPECT_EQ(ReadChip(), want);
  auto writers = Writers();
  EXPECT_EQ(writers.size(), 2u) << "nothing but mtd1 and mtd2 written, no format";
  for (const char *dev : {"mtd1", "mtd2"}) {
    ASSERT_EQ(writers[dev].size(), 1u) << dev;
    EXPECT_EQ(writers[dev].begin()->rfind("dd[", 0), 0u) << *writers[dev].begin();
  }
  EXPECT_FALSE(FileExists(std::string(kPackage) + "/b@ckup"));
  EXPECT_EQ(ReadFile("/volume1/TavoUpgrade.tar.gz"), "archive");
  EXPECT_EQ(UpdateLog().back(), "Congratulation!! The update has been completed!!");
}

// zImage needs 100 units of its 96: AllLib.tgz, with the most spare units,
// gives 4. The chip is formatted to the new sizes and every partition
// written: zImage from the package, the others with the data of their
// backups (AllLib's 475 units of data fit its 508), so the driver's data
// lengths stay those of the data.
TEST_F(msys_update, AnImageThatOutgrowsItsPartitionRepartitionsTheChip) {
  const std::string zimage = Pattern(100 * kUnit, 3);
  Package({{"zImage", zimage}});
  ASSERT_EQ(Update(), 0) << ReadFile("/var/log/messages");
  Chip want = before_;
  want.units = {16, 100, 192, 508, 4, 8, 4, 4};
  want.parts[1] = zimage;
  want.parts[3].resize(508 * kUnit);
  EXPECT_EQ(ReadChip(), want);
  auto writers = Writers();
  EXPECT_EQ(writers["format"].size(), 1u);
  EXPECT_EQ(writers["partition"].size(), 1u);
  for (int k = 0; k < UPDT_MSYS_PARTS; ++k)
    EXPECT_EQ(writers["mtd" + std::to_string(k)].size(), 1u) << "mtd" << k << " written by one dd";
  // "DEVICE START SIZE DATALEN NAME": RedBoot's 0x3A448 bytes take 15 units.
  EXPECT_EQ(flashsim_test::PartitionLines()[0].substr(0, 5), "mtd0 ");
  EXPECT_NE(flashsim_test::PartitionLines()[0].find(" 0x0003C000 "), std::string::npos)
      << flashsim_test::PartitionLines()[0];
  EXPECT_EQ(Progress(), "R:0");
}

// With group update there is no backup to refill the other partitions from:
// a package without every image is refused before the chip is formatted.
TEST_F(msys_update, GroupUpdateThatMustRepartitionNeedsEveryImage) {
  Package({{"zImage", Pattern(100 * kUnit, 4)}, {"rd.bin", Pattern(kUnit, 5)}});
  EXPECT_EQ(Update({"-g"}), 20);
  EXPECT_EQ(Progress(), "P:-20");
  EXPECT_EQ(ReadChip(), before_);
  EXPECT_EQ(Writers(), (std::map<std::string, std::set<std::string>>{}));
  EXPECT_TRUE(SyslogHas("UPDTMSysDoPatch(") && SyslogHas("failed to update. [RedBoot.msys] does not exist"));
}

// Images that together need more than the chip's 967 units: refused by the
// plan, before any backup or write.
TEST_F(msys_update, ImagesBeyondTheChipWriteNothing) {
  // The other partitions' data need 284 units.
  Package({{"AllLib.tgz", Pattern(684 * kUnit, 6)}});
  EXPECT_EQ(Update(), 19);
  EXPECT_EQ(Progress(), "P:-19");
  EXPECT_EQ(ReadChip(), before_);
  EXPECT_FALSE(FileExists(std::string(kPackage) + "/b@ckup"));
  EXPECT_TRUE(SyslogHas("the binary size exceeds flash size limit(total = 968 blocks)"));
}

// The migration fails after a repartition: the roll-back formats the chip
// back to its old sizes and restores every partition; the archive stays in
// the package.
TEST_F(msys_update, ARollBackAfterARepartitionRestoresTheOldChip) {
  Package({{"zImage", Pattern(100 * kUnit, 7)}, {"hda1.tgz", "archive"}});
  FailTheMigration();
  EXPECT_EQ(Update(), 17);
  EXPECT_EQ(Progress(), "C:-17");
  EXPECT_EQ(ReadChip(), before_);
  EXPECT_EQ(Writers()["format"].size(), 2u) << "to the new sizes and back";
  EXPECT_FALSE(FileExists(std::string(kPackage) + "/b@ckup"));
  EXPECT_FALSE(FileExists("/volume1/TavoUpgrade.tar.gz"));
  EXPECT_TRUE(FileExists(std::string(kPackage) + "/hda1.tgz"));
  EXPECT_EQ(UpdateLog().back(), "Failed to accomplish the update! (errno = 17)");
}

// A write that does not read back as its image is a failed write: zImage's
// first byte has bit 0 stuck at 0, which the new image needs set and the
// old one has clear. The write fails (20) and the roll-back, which reads
// back what it restores, completes.
TEST_F(msys_update, AWriteThatDoesNotReadBackFailsAndIsRolledBack) {
  std::string zimage = Pattern(3 * kUnit, 8);
  zimage[0] = 'g';
  ASSERT_EQ(before_.parts[1][0], 'f');
  Package({{"zImage", zimage}, {"hda1.tgz", "archive"}});
  SimFlash::SetFaults("stuck_bit 0x40000 0 0\n");
  EXPECT_EQ(Update(), 20);
  EXPECT_EQ(Progress(), "P:-20");
  EXPECT_EQ(ReadChip(), before_);
  EXPECT_TRUE(SyslogHas("/dev/mtd1 does not hold what was written to it"));
  EXPECT_FALSE(FileExists(std::string(kPackage) + "/b@ckup"));
  EXPECT_FALSE(FileExists("/volume1/TavoUpgrade.tar.gz")) << "the archive moves only after success";
}

// The roll-back cannot write vendor back (the update itself never writes
// it): the run reports 25, the sealed backup stays for the next start, and
// both logs say so.
TEST_F(msys_update, ARollBackThatFailsKeepsTheSealedBackup) {
  const std::string zimage = Pattern(2 * kUnit, 9);
  Package({{"zImage", zimage}});
  FailTheMigration();
  SimFlash::SetFaults("write_fail vendor *\n");
  EXPECT_EQ(Update(), 25);
  EXPECT_EQ(Progress(), "C:-25");
  EXPECT_TRUE(updt::BackupIsSealed(kPackage));
  updt::SealedBackup backup;
  EXPECT_TRUE(updt::ReadSealedBackup(kPackage, &backup, "test"));
  const std::string kept =
      "The roll-back did not complete; the backup of the old firmware is kept in /volume1/upd@te/b@ckup and "
      "restored at the next start";
  EXPECT_TRUE(SyslogHas(kept));
  EXPECT_TRUE(SyslogHas("The update failed with result 17"));
  const std::vector<std::string> log = UpdateLog();
  ASSERT_GE(log.size(), 3u);
  EXPECT_EQ(log[log.size() - 3], "The update failed with result 17");
  EXPECT_EQ(log[log.size() - 2], kept);
  EXPECT_EQ(log.back(), "Failed to accomplish the update! (errno = 25)");
}

// Every value in a command line is one shell word: a package directory
// named with a double quote, a dollar and backquotes updates the chip and
// runs nothing else.
TEST_F(msys_update, APackageDirectoryWithShellCharactersRunsNothingElse) {
  const std::string dir = "/volume1/p\"$(touch pwned)`touch pwned2`'x";
  const std::string zimage = Pattern(kUnit + 1, 10);
  Package({{"zImage", zimage}}, dir);
  ASSERT_EQ(Update({}, dir), 0) << ReadFile("/var/log/messages");
  EXPECT_EQ(ReadChip(), With(1, zimage));
  for (const std::string &where : {dir, std::string("/volume1"), std::string("/")})
    for (const char *name : {"pwned", "pwned2"})
      EXPECT_FALSE(FileExists(where + "/" + name)) << where << "/" << name;
}

// A write line longer than its 256-byte buffer is refused whole, not cut
// and run: a group update (no backup lines) from a package directory that
// long fails with 20 and writes nothing.
TEST_F(msys_update, AWriteLineTooLongIsRefusedNotCut) {
  std::string dir = "/volume1/" + std::string(100, 'd') + "/" + std::string(110, 'e');
  const std::string line = updt::MSysWriteCommand(dir + "/zImage", 1, 0);
  ASSERT_GE(line.size(), updt::kCommandBuffer);
  ASSERT_LT(dir.size() + sizeof "/updater", sizeof gszUpdateDir);
  Package({{"zImage", Pattern(kUnit, 11)}}, dir);
  EXPECT_EQ(Update({"-g"}, dir), 20);
  EXPECT_EQ(ReadChip(), before_);
  EXPECT_EQ(Writers(), (std::map<std::string, std::set<std::string>>{}));
  EXPECT_TRUE(SyslogHas("UPDTMSysDoPatch(") && SyslogHas("command too long, refused"));
}

// The partition table the driver reports, as the path reads it.
TEST_F(msys_update, ThePartitionTableLiesBackToBackFromZero) {
  UPDTLoadLayout(0);
  unsigned char table[UPDT_MSYS_TABLE_BYTES];
  ASSERT_EQ(UPDTMSysGetPartitionInfo(table), 8);
  uint32_t base = 0;
  for (size_t k = 0; k < kNames.size(); ++k) {
    const unsigned char *e = updt::FisEntry(table, k);
    char name[FIS_NAME_SIZE];
    UPDTFisName(e, name);
    EXPECT_EQ(name, kNames[k]);
    EXPECT_EQ(UPDTFisWord(e, FIS_OFF_FLASH_BASE), base) << name;
    EXPECT_EQ(UPDTFisWord(e, FIS_OFF_SIZE), kUnits[k] * kUnit) << name;
    base += kUnits[k] * kUnit;
  }
  EXPECT_EQ(UPDTFisWord(updt::FisEntry(table, 3), FIS_OFF_DATA_LENGTH), 0x76A010u);
  SimFlash::SetFaults("refuse sizes mtd0\n");
  EXPECT_EQ(UPDTMSysGetPartitionInfo(table), -1);
  EXPECT_TRUE(SyslogHas("fail to get partition information, errno = 5"));
}

// An update cut short by a power failure (the updater and its dd killed
// mid-write) leaves the sealed backup; restoring from it puts the chip back
// byte for byte: after a cut during a write, and after a cut on a
// repartitioned chip. Partitions that still hold their backup are left
// alone.
TEST_F(msys_update, AnInterruptedUpdateIsRecoveredFromItsSealedBackup) {
  struct Case {
    const char *what;
    uint32_t zimage_units;
    const char *cut;     // power_cut fault
    bool repartitioned;  // the cut leaves other sizes
  } cases[] = {
      {"cut in zImage's write", 3, "power_cut 20000 zImage upto updater\n", false},
      {"cut in rd.gz's write after a repartition", 100, "power_cut 100000 rd.gz upto updater\n", true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    sim_.reset();
    sim_ = std::make_unique<SimFlash>("doc");
    Package({{"zImage", Pattern(c.zimage_units * kUnit, 12)}});
    SimFlash::SetFaults(c.cut);
    tavo::testing::RunResult run = tavo::testing::Run({std::string(kPackage) + "/updater"});
    ASSERT_EQ(run.status, 128 + 9) << "killed by the cut";
    SimFlash::SetFaults("");
    const Chip cut = ReadChip();
    ASSERT_NE(cut, before_);
    EXPECT_EQ(cut.units != before_.units, c.repartitioned);

    updt::SealedBackup backup;
    ASSERT_TRUE(updt::ReadSealedBackup(kPackage, &backup, "test"));
    const size_t log_start = SimFlash::Log().size();
    EXPECT_EQ(updt::RecoverDocFromBackup(kPackage, backup), 0);
    EXPECT_EQ(ReadChip(), before_);
    std::set<std::string> written;
    const std::vector<std::string> log = SimFlash::Log();
    for (size_t i = log_start; i < log.size(); ++i)
      if (log[i].rfind("write ", 0) == 0) written.insert(log[i].substr(6, log[i].find(' ', 6) - 6));
    if (c.repartitioned)
      EXPECT_EQ(written.size(), 8u);
    else
      EXPECT_EQ(written, std::set<std::string>{"mtd1"});
    EXPECT_EQ(updt::RecoverDocFromBackup(kPackage, backup), 0) << "again: nothing left to do";
    EXPECT_EQ(ReadChip(), before_);
  }
}

}  // namespace

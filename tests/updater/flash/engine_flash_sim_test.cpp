// The flash engine on the simulated NOR flash (tools/flashsim) of a unit:
// MTD requests, plan, backup, patch with its tries, roll-back, partition
// locks and the FIS directory recovery, checked byte for byte on the
// devices and in the FIS directory.
#include <gtest/gtest.h>
#include <mtd/mtd-user.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "engine_fixture.h"
#include "support/files.h"
#include "support/flashsim_support.h"
#include "support/unit.h"
#include "updater/engine.h"
#include "updater/fis.h"
#include "updater/fis_default.h"
#include "updater/layout.h"
#include "updater/mtd.h"
#include "updater/operations.h"
#include "updater/state.h"
#include "updater/status.h"

namespace {

using engine_test::Entry;
using engine_test::Erased;
using engine_test::kBlock;
using engine_test::Pattern;

namespace fs = std::filesystem;
using flashsim_test::SimFlash;
using tavo::testing::SyslogHas;
using tavo::testing::SyslogLines;
using tavo::testing::WriteFile;

// Package directory that Make copies into gszUpdateDir; images are read from it and the backup
// goes into its b@ckup subdirectory.
const char kPackage[] = "/volume1/upd@te";

// Everything the flash holds: each device's bytes and the placements.
struct FlashState {
  std::vector<std::string> devices;  // mtd0, mtd1, ...
  // The simulator's placement lines, one per device, compared as a whole to show that no partition
  // moved or changed size.
  std::vector<std::string> placements;
};

// Reads a word of a raw FIS entry at byte offset off with UPDTFisWord; entry is meant to be a
// 256-byte entry returned by Entry.
uint32_t Word(const std::string &entry, int off) {
  return UPDTFisWord(reinterpret_cast<const unsigned char *>(entry.data()), off);
}

// Progress records written while it lives, as numbers of phase P.
class ProgressWatch {
 public:
  // The watch is for IN_CLOSE_WRITE on the progress file, so a record is noticed each time a
  // writer closes the file; the file must already exist, because inotify_add_watch fails on a
  // missing path and the constructor then throws.
  ProgressWatch() {
    fd_ = inotify_init1(IN_CLOEXEC);
    if (fd_ < 0 || inotify_add_watch(fd_, UPDT_PROGRESS_FILE, IN_CLOSE_WRITE) < 0)
      throw std::runtime_error("inotify on the progress file");
    // Records closed before this point are not seen; Stop adds the current record at the end.
    thread_ = std::thread([this] { Watch(); });
  }
  ~ProgressWatch() { Stop(); }
  // The records seen, ending with the one the file holds now.
  std::vector<int> Stop() {
    // joinable is false after the first Stop, so the destructor's call only returns what was
    // already recorded.
    if (thread_.joinable()) {
      // Read before waking the watcher: the X record written below replaces the P record, after
      // which Read would give -1.
      const int last = Read();
      // Set before the write, so the watcher, woken by that close, leaves its loop without
      // recording again.
      stop_ = true;
      // Closing the watched file makes the blocked read in the watcher thread return; without it
      // join would wait indefinitely.
      EXPECT_EQ(UPDTSetProgress('X', 0), 0);  // wakes the watcher
      thread_.join();
      close(fd_);
      // Appends the record held at stop unless the watcher already logged it last; seen 60, 80,
      // 100 with last 100 stays as it is, while a missed final write is added.
      if (last >= 0 && (seen_.empty() || seen_.back() != last)) seen_.push_back(last);
    }
    return seen_;
  }

 private:
  // The number of a P record in the file, else -1.
  static int Read() {
    std::string text;
    // A record shorter than 3 bytes or of another phase gives -1; atoi reads the number after
    // "P:", so "P:60:      " gives 60 and stops at the second colon.
    if (!tavo::testing::TryReadFile(UPDT_PROGRESS_FILE, &text) || text.size() < 3 || text[0] != 'P')
      return -1;
    return std::atoi(text.c_str() + 2);
  }
  void Watch() {
    char buf[4096];
    // One inotify read may carry several events yet leads to one read of the file, so records
    // closed in quick succession can show up only as the latest; tests check only that the
    // sequence never falls.
    while (read(fd_, buf, sizeof buf) > 0 && !stop_) {
      int n = Read();
      if (n >= 0) seen_.push_back(n);
    }
  }
  int fd_ = -1;
  // Atomic because Stop sets it on the test's thread while Watch reads it on the watcher thread.
  std::atomic<bool> stop_{false};
  std::thread thread_;
  // Written only by the watcher until join, then read by Stop; the join orders those accesses.
  std::vector<int> seen_;
};

class FlashEngine : public ::testing::Test {
 protected:
  void SetUp() override {
    // The tests need /dev/mtd* served by the simulator, so they fail at once outside a simulated
    // unit.
    ASSERT_NE(std::getenv("TAVO_IN_UNIT"), nullptr) << "runs only in a simulated unit";
  }

  // A chip of the kind served on /dev/mtd*, its layout loaded, its FIS
  // directory read as the driver reads it.
  void Make(const std::string &kind) {
    junior_ = kind == "junior";
    sim_ = std::make_unique<SimFlash>(kind);
    // Layout 1 goes with the junior chip and 0 with the ordinary one, matching the kind just
    // created.
    UPDTLoadLayout(junior_ ? 1 : 0);
    std::strcpy(gszUpdateDir, kPackage);
    fs::create_directories(kPackage);
    int bytes = 0;
    // The first call passes no buffer and only asks for the directory's byte count; the second
    // fills fis_ and returns the entry count, which must equal gPartCount (1536 bytes and 6
    // entries on a junior chip).
    ASSERT_GT(TAVOMTDGetPartitionInfo(gszDevMtdPartition, nullptr, 0, &bytes), 0);
    fis_.resize(static_cast<size_t>(bytes));
    count_ = TAVOMTDGetPartitionInfo(gszDevMtdPartition, fis_.data(), bytes, &bytes);
    ASSERT_EQ(count_, gPartCount);
    // Snapshot of every device and placement before any change; tests compare against it to show
    // what stayed untouched.
    before_ = State();
  }

  // Reads devices 0 to gPartCount-1 in order, so devices[i] holds /dev/mtdi.
  static FlashState State() {
    FlashState s;
    for (int i = 0; i < gPartCount; ++i)
      s.devices.push_back(flashsim_test::ReadAll("mtd" + std::to_string(i)));
    s.placements = flashsim_test::PartitionLines();
    return s;
  }
  // The FIS directory is the layout's last device: mtd5 on a junior chip, mtd7 on an ordinary one.
  std::string FisBytes(const FlashState &s) const { return s.devices[static_cast<size_t>(gPartCount - 1)]; }

  static void Package(const std::string &file, const std::string &bytes) {
    WriteFile(std::string(kPackage) + "/" + file, bytes);
  }

  // Tests call these in the order Plan, Backup, Patch and, after a failed patch, RollBack, each
  // with the directory read in Make.
  int Plan() { return UPDTInitPatchInfo(fis_.data(), count_); }
  int Backup() { return UPDTBackupOldPartition(fis_.data(), count_); }
  int Patch() { return UPDTDoPatch(fis_.data(), count_); }
  int RollBack() { return UPDTRollBack(fis_.data(), count_); }

  // The placement line of a device as the simulator keeps it.
  static std::string Placement(const FlashState &s, const std::string &dev) {
    // Matches the device name followed by a space, so "mtd1" does not also match a line for
    // "mtd10"; returns "" when no line belongs to the device.
    for (const std::string &l : s.placements)
      if (l.compare(0, dev.size() + 1, dev + " ") == 0) return l;
    return "";
  }

  static bool Logged(const std::string &text) { return SyslogHas(text); }
  // Counts syslog lines containing text, for messages that must appear a set number of times, such
  // as once per try.
  static int CountLogged(const std::string &text) {
    int n = 0;
    for (const std::string &l : SyslogLines())
      if (l.find(text) != std::string::npos) ++n;
    return n;
  }

  bool junior_ = false;
  std::unique_ptr<SimFlash> sim_;
  std::vector<unsigned char> fis_;
  int count_ = 0;
  FlashState before_;
};

// --- MTD requests ------------------------------------------------------------

TEST_F(FlashEngine, DeviceInformationEraseAndLocks) {
  Make("junior");
  mtd_info_user info;
  ASSERT_EQ(TAVOMTDGetDeviceInfo("/dev/mtd1", &info, sizeof info), 0);
  EXPECT_EQ(info.size, 0xD0000u);
  EXPECT_EQ(info.erasesize, kBlock);

  // A locked partition refuses erase with errno 30 (EROFS) and keeps its bytes; after the unlock
  // the erase leaves all 0xD0000 bytes at 0xFF.
  ASSERT_EQ(TAVOMTDLockPartition("/dev/mtd1"), 0);
  EXPECT_EQ(TAVOMTDErasePartition("/dev/mtd1"), -1);
  EXPECT_TRUE(Logged("Could not erase MTD device: /dev/mtd1, errno = 30"));
  EXPECT_EQ(State().devices[1], before_.devices[1]);
  ASSERT_EQ(TAVOMTDUnlockPartition("/dev/mtd1"), 0);
  ASSERT_EQ(TAVOMTDErasePartition("/dev/mtd1"), 0);
  EXPECT_EQ(State().devices[1], Erased(0xD0000));

  // The simulator refuses the unlock of mtd2 with EIO, which the engine logs as errno 5.
  SimFlash::SetFaults("refuse unlock mtd2 EIO\n");
  EXPECT_EQ(TAVOMTDUnlockPartition("/dev/mtd2"), -1);
  EXPECT_TRUE(Logged("Could not lock/unlock MTD device: /dev/mtd2, errno = 5"));
  // A device that does not exist fails at open with ENOENT, errno 2.
  EXPECT_EQ(TAVOMTDErasePartition("/dev/mtd9"), -1);
  EXPECT_TRUE(Logged("TAVOMTDErasePartition("));
  EXPECT_TRUE(Logged("): fail to open mtd device /dev/mtd9, errno = 2"));
}

// The driver's own requests reach the (simulated) driver with the values
// given: the placement, and the FIS entry written big-endian on flash.
TEST_F(FlashEngine, PlacementAndFisEntryRequests) {
  Make("junior");
  // Placing rd.gz at 0xFFF50000 with 0xA0000 bytes changes both the simulator's placement line and
  // the size the device reports.
  ASSERT_EQ(TAVOMTDModifyPartitionSize("/dev/mtd2", 0xFFF50000, 0xA0000), 0);
  EXPECT_EQ(Placement(State(), "mtd2"), "mtd2 0xFFF50000 0x000A0000 0x00000000 rd.gz");
  mtd_info_user info;
  ASSERT_EQ(TAVOMTDGetDeviceInfo("/dev/mtd2", &info, sizeof info), 0);
  EXPECT_EQ(info.size, 0xA0000u);

  // The record is sent through the FIS Directory device, mtd5, and must change rd.gz's entry on
  // flash only.
  FIS_MODIFY rec = updt::MakeFisModify("rd.gz", 0xFFF50000, 0xA0000, 0x12345);
  ASSERT_EQ(TAVOMTDModifyFISEntry("/dev/mtd5", &rec), 0);
  const std::string dir = FisBytes(State());
  const std::string old_entry = Entry(FisBytes(before_), "rd.gz"), entry = Entry(dir, "rd.gz");
  ASSERT_EQ(entry.size(), 256u);
  // The flash base is stored big-endian in bytes 16 to 19, so 0xFFF50000 reads FF F5 00 00.
  EXPECT_EQ(entry.substr(16, 4), std::string("\xFF\xF5\x00\x00", 4));
  EXPECT_EQ(Word(entry, FIS_OFF_SIZE), 0xA0000u);
  EXPECT_EQ(Word(entry, FIS_OFF_DATA_LENGTH), 0x12345u);
  // The request changes those three words only, and no other entry.
  EXPECT_EQ(entry.substr(0, 16), old_entry.substr(0, 16));
  EXPECT_EQ(entry.substr(20, 4), old_entry.substr(20, 4));
  EXPECT_EQ(entry.substr(28, 4), old_entry.substr(28, 4));
  EXPECT_EQ(entry.substr(36), old_entry.substr(36));
  for (const char *other : {"RedBoot", "zImage", "vendor", "RedBoot Config", "FIS Directory"})
    EXPECT_EQ(Entry(dir, other), Entry(FisBytes(before_), other)) << other;

  // Two faults at once: the placement of mtd1 is refused with EIO and the FIS request for zImage
  // with EINVAL, logged as errno 5 and 22.
  SimFlash::SetFaults("refuse place mtd1 EIO\nrefuse fis zImage EINVAL\n");
  EXPECT_EQ(TAVOMTDModifyPartitionSize("/dev/mtd1", 0xFFE00000, 0xD0000), -1);
  EXPECT_TRUE(Logged("Failed to set the mtd info of /dev/mtd1 by ioctl, errno = 5"));
  rec = updt::MakeFisModify("zImage", 0xFFE00000, 0xD0000, 1);
  EXPECT_EQ(TAVOMTDModifyFISEntry("/dev/mtd5", &rec), -1);
  EXPECT_TRUE(Logged("TAVOMTDModifyFISEntry: Failed to set the mtd info of /dev/mtd5 by ioctl, errno = 22"));
  // A null record is refused with -1.
  EXPECT_EQ(TAVOMTDModifyFISEntry("/dev/mtd5", nullptr), -1);
}

// --- patch ------------------------------------------------------------------

TEST_F(FlashEngine, OnlyThePackagesImagesAreRewritten) {
  Make("junior");
  // The 0x9F123-byte zImage ends mid-block and rd.bin fills 0xA0000 of rd.gz's 0xB0000, so the
  // rest of each device must read as erased.
  const std::string zimage = Pattern(0x9F123, 1), rd = Pattern(0xA0000, 2);
  Package("zImage", zimage);
  Package("rd.bin", rd);
  ASSERT_EQ(Plan(), 0);
  ASSERT_EQ(Backup(), 0);
  // Sets the record the patch starts from and creates the progress file, which ProgressWatch needs
  // before it can add its watch.
  ASSERT_EQ(UPDTSetProgress('P', 60), 0);
  ProgressWatch watch;
  ASSERT_EQ(Patch(), 0);
  std::vector<int> progress = watch.Stop();

  FlashState after = State();
  EXPECT_EQ(after.devices[1], zimage + Erased(0xD0000 - zimage.size()));
  EXPECT_EQ(after.devices[2], rd + Erased(0xB0000 - rd.size()));
  // RedBoot, vendor and RedBoot Config have no image in the package and keep their bytes.
  for (int i : {0, 3, 4})
    EXPECT_EQ(after.devices[static_cast<size_t>(i)], before_.devices[static_cast<size_t>(i)]) << i;
  EXPECT_EQ(after.placements, before_.placements);

  const std::string dir = FisBytes(after), old_dir = FisBytes(before_);
  for (const char *untouched : {"RedBoot", "vendor", "RedBoot Config", "FIS Directory"})
    EXPECT_EQ(Entry(dir, untouched), Entry(old_dir, untouched)) << untouched;
  // data_length becomes the image's byte count, 0x9F123, while the flash base stays where it was.
  EXPECT_EQ(Word(Entry(dir, "zImage"), FIS_OFF_DATA_LENGTH), zimage.size());
  EXPECT_EQ(Word(Entry(dir, "zImage"), FIS_OFF_FLASH_BASE), 0xFFE00000u);
  EXPECT_EQ(Word(Entry(dir, "rd.gz"), FIS_OFF_DATA_LENGTH), rd.size());
  // 1536 bytes are the junior directory's six 256-byte entries; everything after them must be
  // unchanged.
  EXPECT_EQ(dir.substr(1536), old_dir.substr(1536));

  // 60 to 100 in proportion to the bytes written and read back.
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.back(), 100);
  // Every record lies from 60 to 100 and none goes back; exact steps are not checked because the
  // watcher can merge close writes.
  for (size_t i = 0; i < progress.size(); ++i) {
    EXPECT_GE(progress[i], 60);
    if (i > 0) {
      EXPECT_GE(progress[i], progress[i - 1]);
    }
  }
  EXPECT_TRUE(Logged("UPDTDoPatch: skip updating [RedBoot]"));
  EXPECT_TRUE(Logged("UPDTDoPatch: Finish updating [rd.gz]"));
}

TEST_F(FlashEngine, NothingMarkedOnlyUnlocks) {
  Make("junior");
  // Locking mtd0 to mtd2 first shows that a patch with nothing to write still unlocks every
  // partition: mtd2 can be erased afterwards.
  for (const char *dev : {"/dev/mtd0", "/dev/mtd1", "/dev/mtd2"}) ASSERT_EQ(TAVOMTDLockPartition(dev), 0);
  ASSERT_EQ(Plan(), 0);
  ASSERT_EQ(Patch(), 0);
  EXPECT_EQ(State().devices, before_.devices);
  // One skip per entry: six on a junior chip.
  EXPECT_EQ(CountLogged("UPDTDoPatch: skip updating ["), 6);
  EXPECT_EQ(TAVOMTDErasePartition("/dev/mtd2"), 0) << "left unlocked";
}

// A grown zImage takes blocks from AllLib.tgz (the most spare); rd.gz and
// AllLib.tgz move up behind it.
TEST_F(FlashEngine, AGrownImageMovesTheLaterPartitions) {
  Make("ordinary");
  const std::string zimage = Pattern(0x1A0000, 3), rd = Pattern(0x2B0000, 4), lib = Pattern(0x100000, 5);
  Package("zImage", zimage);
  Package("rd.bin", rd);
  Package("AllLib.tgz", lib);
  ASSERT_EQ(Plan(), 0);
  ASSERT_EQ(Backup(), 0);
  ASSERT_EQ(Patch(), 0);
  EXPECT_TRUE(Logged("UPDTDoPatch(") && Logged("): NEED RESIZE THE PARTITION"));

  FlashState after = State();
  // zImage's 0x1A0000 bytes exceed its 0x180000 by two 64 KiB blocks; rd.gz shifts from 0xFF980000
  // to 0xFF9A0000 with its size kept, and AllLib.tgz from 0xFFC80000 to 0xFFCA0000, shrinking from
  // 0x2F0000 to 0x2D0000 so it still ends at vendor's base 0xFFF70000.
  EXPECT_EQ(Placement(after, "mtd1"), "mtd1 0xFF800000 0x001A0000 0x00000000 zImage");
  EXPECT_EQ(Placement(after, "mtd2"), "mtd2 0xFF9A0000 0x00300000 0x00000000 rd.gz");
  EXPECT_EQ(Placement(after, "mtd3"), "mtd3 0xFFCA0000 0x002D0000 0x00000000 AllLib.tgz");
  // zImage now fills its partition exactly, so no erased tail follows it.
  EXPECT_EQ(after.devices[1], zimage);
  EXPECT_EQ(after.devices[2], rd + Erased(0x300000 - rd.size()));
  EXPECT_EQ(after.devices[3], lib + Erased(0x2D0000 - lib.size()));
  for (int i : {0, 4, 5, 6})
    EXPECT_EQ(after.devices[static_cast<size_t>(i)], before_.devices[static_cast<size_t>(i)]) << i;

  const std::string dir = FisBytes(after);
  struct Want {
    const char *name;
    uint32_t base, size, length;
  } want[] = {{"zImage", 0xFF800000, 0x1A0000, 0x1A0000},
              {"rd.gz", 0xFF9A0000, 0x300000, 0x2B0000},
              {"AllLib.tgz", 0xFFCA0000, 0x2D0000, 0x100000}};
  // Base and size follow the new placement; data_length is the size of each package image.
  for (const Want &w : want) {
    SCOPED_TRACE(w.name);
    std::string e = Entry(dir, w.name);
    EXPECT_EQ(Word(e, FIS_OFF_FLASH_BASE), w.base);
    EXPECT_EQ(Word(e, FIS_OFF_SIZE), w.size);
    EXPECT_EQ(Word(e, FIS_OFF_DATA_LENGTH), w.length);
  }
  for (const char *untouched : {"RedBoot", "vendor", "tavocfg", "RedBoot Config", "FIS Directory"})
    EXPECT_EQ(Entry(dir, untouched), Entry(FisBytes(before_), untouched)) << untouched;
}

// rd.gz must move behind the grown zImage but the package has no rd.bin:
// each of its three tries fails at the copy, and the roll-back puts every
// marked partition, its place and its entry back.
TEST_F(FlashEngine, AMovedPartitionWithoutItsImageFailsAndIsRolledBack) {
  Make("ordinary");
  // 0x190000 bytes outgrow zImage's 0x180000, so rd.gz has to move although the package has no
  // rd.bin for it.
  Package("zImage", Pattern(0x190000, 6));
  ASSERT_EQ(Plan(), 0);
  ASSERT_EQ(Backup(), 0);
  EXPECT_EQ(Patch(), -1);
  // One failed open per try, three tries in all.
  EXPECT_EQ(CountLogged("(UPDTCopyFile) open [/volume1/upd@te/rd.bin] error: (2)"), 3);
  EXPECT_TRUE(Logged("(UPDTDoPatch) Try to Update [/dev/mtd2] 3 counts failed ..."));
  // The patch stops at mtd2, so AllLib.tgz on mtd3 is never erased by it.
  EXPECT_FALSE(Logged("Try to Erase MTD Partition(/dev/mtd3)"));

  // RollBack must return every device and placement to the snapshot taken in Make.
  ASSERT_EQ(RollBack(), 0);
  FlashState after = State();
  EXPECT_EQ(after.placements, before_.placements);
  for (size_t i = 0; i < after.devices.size(); ++i)
    EXPECT_EQ(after.devices[i], before_.devices[i]) << "mtd" << i;
  // AllLib.tgz was marked (it moved) though the patch never reached it.
  EXPECT_TRUE(Logged("(UPDTRollBack) TAVOMTDErasePartition(/dev/mtd3)..."));
  EXPECT_TRUE(Logged("UPDTRollBack: skip recoverying [RedBoot]"));
}

// What another account could have done to a backup before a roll-back: the
// partition is not restored from it, nor erased, and the roll-back fails.
TEST_F(FlashEngine, ABackupThatCannotBeTrustedIsNotRestored) {
  Make("junior");
  Package("zImage", Pattern(0x8000, 12));
  ASSERT_EQ(Plan(), 0);
  ASSERT_EQ(Backup(), 0);
  const std::string dir = std::string(kPackage) + "/b@ckup";
  const std::string file = dir + "/mtd_zImage";
  const std::string good = tavo::testing::ReadFile(file);
  // The zImage backup holds the whole 0xD0000-byte partition, not only the 0x8000-byte image.
  ASSERT_EQ(good.size(), 0xD0000u);
  // Same size as the good backup but other bytes, so in most cases only the checks on the file's
  // kind, owner, links and mode can refuse it.
  const std::string evil = Pattern(good.size(), 13);

  struct Case {
    const char *name;
    std::function<void()> tamper;
    std::string why;  // the refusal logged
  } cases[] = {
      {"file of another account",
       [&] {
         WriteFile(file, evil, 0600);
         ASSERT_EQ(chown(file.c_str(), 65534, 65534), 0);
       },
       "backup file [" + file + "] refused: owned by another account"},
      {"symbolic link",
       [&] {
         WriteFile("/srv/evil", evil, 0600);
         fs::remove(file);
         ASSERT_EQ(symlink("/srv/evil", file.c_str()), 0);
       },
       "refused: a symbolic link"},
      {"hard link",
       [&] {
         // dir/../evil lies in kPackage, outside the backup directory; linking it gives the backup
         // name a second link.
         WriteFile(dir + "/../evil", evil, 0600);
         fs::remove(file);
         ASSERT_EQ(link((dir + "/../evil").c_str(), file.c_str()), 0);
       },
       "refused: linked elsewhere"},
      {"writable by others", [&] { ASSERT_EQ(chmod(file.c_str(), 0666), 0); },
       "refused: writable by other accounts"},
      {"cut short", [&] { WriteFile(file, good.substr(0, good.size() - 1), 0600); },
       "refused: 851967 bytes, the partition has 851968"},
      {"not a regular file",
       [&] {
         fs::remove(file);
         ASSERT_EQ(mkfifo(file.c_str(), 0600), 0);
       },
       "refused: not a regular file"},
      {"directory open to others", [&] { ASSERT_EQ(chmod(dir.c_str(), 0777), 0); },
       "backup directory [" + dir + "] refused: open to other accounts"},
      {"directory of another account", [&] { ASSERT_EQ(chown(dir.c_str(), 65534, 65534), 0); },
       "backup directory [" + dir + "] refused: owned by another account"},
  };
  // Each case starts from the good backup in a root-owned 0700 directory, so only its own change
  // differs.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Removing first undoes a link or fifo left by the previous case, so WriteFile creates a new
    // plain file.
    fs::remove(file);
    WriteFile(file, good, 0600);
    ASSERT_EQ(chmod(dir.c_str(), 0700), 0);
    ASSERT_EQ(chown(dir.c_str(), 0, 0), 0);
    c.tamper();
    // The roll-back must fail with every device unchanged: it neither restores from the refused
    // file nor erases the partition first.
    EXPECT_EQ(RollBack(), -1);
    EXPECT_TRUE(Logged("UPDTRollBack(")) << c.why;
    EXPECT_TRUE(Logged(c.why));
    EXPECT_EQ(State().devices, before_.devices);
  }
  // No erase was logged in any case, so each refusal comes before any partition is touched.
  EXPECT_FALSE(Logged("(UPDTRollBack) TAVOMTDErasePartition("));
}

// One kind of fault the simulator injects into a try, with the number of steps logged for the
// failing try.
struct FaultCase {
  const char *name;
  const char *type;  // faults.conf word
  const char *tail;  // after the try
  int steps;         // steps of a try begun when it fails: erase, write, verify
};

// erase_fail stops a try after Erase, write_fail after Erase and Write, verify_fail after all
// three; the erase and write faults carry EIO, the verify fault no errno.
const FaultCase kFaults[] = {
    {"erase", "erase_fail", " EIO", 1},
    {"write", "write_fail", " EIO", 2},
    {"verify", "verify_fail", "", 3},
};

// Names each parameter in gtest's output by its case name.
void PrintTo(const FaultCase &c, std::ostream *os) { *os << c.name; }

// The faults.conf line that makes try try_no of part fail.
std::string Fault(const FaultCase &c, const std::string &part, int try_no) {
  // For example the write case, rd.gz and try 1 give "write_fail rd.gz 1 EIO"; tries count from 0.
  return std::string(c.type) + " " + part + " " + std::to_string(try_no) + c.tail + "\n";
}

class EveryTryFails : public FlashEngine, public ::testing::WithParamInterface<FaultCase> {};

// zImage is written; rd.gz fails all three tries; vendor is never reached.
// The roll-back restores all three from the backup, byte for byte.
TEST_P(EveryTryFails, OnTheSecondMarkedPartitionTheRollBackRestoresAll) {
  Make("junior");
  Package("zImage", Pattern(0x80000, 7));
  Package("rd.bin", Pattern(0x90000, 8));
  Package("vendor", Pattern(0x10000, 9));
  ASSERT_EQ(Plan(), 0);
  ASSERT_EQ(Backup(), 0);
  // Faults on tries 0, 1 and 2 make all three of rd.gz's tries fail.
  SimFlash::SetFaults(Fault(GetParam(), "rd.gz", 0) + Fault(GetParam(), "rd.gz", 1) +
                      Fault(GetParam(), "rd.gz", 2));
  EXPECT_EQ(Patch(), -1);
  // 0x80000 image bytes plus 0x50000 erased bytes fill zImage's 0xD0000.
  EXPECT_EQ(State().devices[1], Pattern(0x80000, 7) + Erased(0x50000)) << "zImage was written before";
  for (int k = 0; k < 3; ++k)
    EXPECT_TRUE(
        Logged("(UPDTDoPatch) Try to Erase MTD Partition(/dev/mtd2), [" + std::to_string(k) + "/3]..."));
  EXPECT_TRUE(Logged("(UPDTDoPatch) Try to Update [/dev/mtd2] 3 counts failed ..."));
  // vendor, on mtd3, is never erased: the patch stops at the partition whose tries ran out.
  EXPECT_FALSE(Logged("Try to Erase MTD Partition(/dev/mtd3)"));

  ASSERT_EQ(RollBack(), 0);
  FlashState after = State();
  EXPECT_EQ(after.placements, before_.placements);
  for (size_t i = 0; i < after.devices.size(); ++i)
    EXPECT_EQ(after.devices[i], before_.devices[i]) << "mtd" << i;
  // Each of the three marked partitions is erased before its restore, vendor included, though the
  // patch never reached it.
  for (const char *restored : {"/dev/mtd1", "/dev/mtd2", "/dev/mtd3"})
    EXPECT_TRUE(Logged(std::string("(UPDTRollBack) TAVOMTDErasePartition(") + restored + ")...")) << restored;
}

class FirstTryFails : public FlashEngine, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(FirstTryFails, TheSecondTrySucceeds) {
  Make("junior");
  // 0x70001 bytes end one byte past a block boundary.
  const std::string zimage = Pattern(0x70001, 10);
  Package("zImage", zimage);
  ASSERT_EQ(Plan(), 0);
  // Only try 0 fails, so try 1 must write and verify the image in full.
  SimFlash::SetFaults(Fault(GetParam(), "zImage", 0));
  ASSERT_EQ(Patch(), 0);
  EXPECT_EQ(State().devices[1], zimage + Erased(0xD0000 - zimage.size()));
  // The log shows try 0 failing, then try 1.
  std::vector<std::string> tries;
  for (const std::string &l : SyslogLines())
    if (l.find("(UPDTDoPatch) Try to ") != std::string::npos) tries.push_back(l.substr(l.find("Try to ")));
  std::vector<std::string> want;
  const char *steps[] = {"Erase", "Write", "Verify"};
  // For the write case this gives Erase and Write with [0/3], then Erase, Write and Verify with
  // [1/3]: a failed try logs only the steps it began.
  for (int k = 0; k < GetParam().steps; ++k)
    want.push_back(std::string("Try to ") + steps[k] + " MTD Partition(/dev/mtd1), [0/3]...");
  for (const char *step : steps)
    want.push_back(std::string("Try to ") + step + " MTD Partition(/dev/mtd1), [1/3]...");
  EXPECT_EQ(tries, want);
  EXPECT_TRUE(Logged("UPDTDoPatch: Finish updating [zImage]"));
  EXPECT_EQ(Word(Entry(FisBytes(State()), "zImage"), FIS_OFF_DATA_LENGTH), zimage.size());
}

// Each suite runs once for the erase, write and verify faults, named by the case.
INSTANTIATE_TEST_SUITE_P(Faults, EveryTryFails, ::testing::ValuesIn(kFaults),
                         [](const auto &p) { return std::string(p.param.name); });
INSTANTIATE_TEST_SUITE_P(Faults, FirstTryFails, ::testing::ValuesIn(kFaults),
                         [](const auto &p) { return std::string(p.param.name); });

// --- locks ------------------------------------------------------------------

TEST_F(FlashEngine, LockAllLeavesTheBootLoadersOwnPartitions) {
  Make("ordinary");
  // RedBoot Config (mtd6) starts unlocked and FIS Directory (mtd7) locked, so the checks below
  // show that locking and unlocking all leave both as they were.
  ASSERT_EQ(TAVOMTDUnlockPartition("/dev/mtd6"), 0);
  ASSERT_EQ(TAVOMTDLockPartition("/dev/mtd7"), 0);
  ASSERT_EQ(UPDTLockAllPartition(), 0);
  // mtd0 to mtd5 all refuse erase after UPDTLockAllPartition.
  for (int i = 0; i < 6; ++i)
    EXPECT_EQ(TAVOMTDErasePartition(("/dev/mtd" + std::to_string(i)).c_str()), -1) << "mtd" << i << " locked";
  EXPECT_EQ(TAVOMTDErasePartition("/dev/mtd6"), 0) << "RedBoot Config is left as it was";
  ASSERT_EQ(UPDTUnlockAllPartition(), 0);
  EXPECT_EQ(TAVOMTDErasePartition("/dev/mtd5"), 0);
  EXPECT_EQ(TAVOMTDErasePartition("/dev/mtd7"), -1) << "FIS Directory is left as it was";

  // The first failure stops the walk.
  ASSERT_EQ(UPDTLockAllPartition(), 0);
  // With mtd2's unlock refused, mtd1 is already unlocked and mtd3 still locked: the walk goes in
  // device order and stops at the failure.
  SimFlash::SetFaults("refuse unlock mtd2 EIO\n");
  EXPECT_EQ(UPDTUnlockAllPartition(), -1);
  EXPECT_TRUE(Logged("UPDTLockAll: TAVOMTDUnlockPartition(/dev/mtd2) fail"));
  EXPECT_EQ(TAVOMTDErasePartition("/dev/mtd1"), 0);
  EXPECT_EQ(TAVOMTDErasePartition("/dev/mtd3"), -1);
}

TEST_F(FlashEngine, AnUnlockFailureStopsThePatchBeforeAnyWrite) {
  Make("junior");
  Package("zImage", Pattern(0x1000, 11));
  ASSERT_EQ(Plan(), 0);
  // The unlock of mtd0 fails, so the patch returns before erasing or writing anything.
  SimFlash::SetFaults("refuse unlock mtd0 EIO\n");
  EXPECT_EQ(Patch(), -1);
  EXPECT_TRUE(Logged("UPDTDoPatch: UPDTUnlockAllPartition() fail"));
  EXPECT_EQ(State().devices, before_.devices);
}

// --- FIS directory recovery -------------------------------------------------

TEST_F(FlashEngine, RecoveryWritesTheDefaultDirectoryAndRelocks) {
  Make("junior");
  // A directory that went wrong: entries with other values.
  FIS_MODIFY rec = updt::MakeFisModify("zImage", 0xFFE00000, 0xC0000, 0x1234);
  ASSERT_EQ(TAVOMTDModifyFISEntry("/dev/mtd5", &rec), 0);
  ASSERT_EQ(RecoverFISDirTable_K53GPlus_V284(), 0);

  const auto dir = updt::DefaultFisDirectory();
  // The default directory's 1536 bytes, followed by erased flash to the end of the 64 KiB block;
  // the driver then reads 6 entries from it.
  EXPECT_EQ(State().devices[5], std::string(dir.begin(), dir.end()) + Erased(kBlock - 1536));
  int bytes = 0;
  EXPECT_EQ(TAVOMTDGetPartitionInfo("/dev/mtd5", nullptr, 0, &bytes), 6);
  EXPECT_EQ(bytes, 1536);
  EXPECT_EQ(TAVOMTDErasePartition("/dev/mtd5"), -1) << "locked again";
}

TEST_F(FlashEngine, RecoveryRelocksAfterAFailedUnlockWithoutErasing) {
  Make("junior");
  // Refuses the unlock of the FIS Directory partition, mtd5 on a junior chip.
  SimFlash::SetFaults("refuse unlock \"FIS Directory\" EIO\n");
  EXPECT_EQ(RecoverFISDirTable_K53GPlus_V284(), -1);
  EXPECT_TRUE(Logged("(RecoverFISDirTable_K53GPlus_V284) TAVOMTDUnlockPartition(/dev/mtd5) fail"));
  EXPECT_EQ(State().devices[5], before_.devices[5]);
  // After the refused unlock: a lock, and no erase.
  bool unlock_seen = false, lock_after = false, erase_seen = false;
  // Walks the simulator's request log for mtd5: a lock after the unlock shows the partition was
  // locked again, and no erase line shows nothing was erased.
  for (const std::string &l : SimFlash::Log()) {
    if (l.find("mtd5") == std::string::npos) continue;
    if (l.rfind("unlock ", 0) == 0) unlock_seen = true;
    // rfind(..., 0) == 0 is a prefix test; "lock " does not match unlock lines, which start with
    // "u".
    if (l.rfind("lock ", 0) == 0 && unlock_seen) lock_after = true;
    if (l.rfind("erase ", 0) == 0) erase_seen = true;
  }
  EXPECT_TRUE(unlock_seen);
  EXPECT_TRUE(lock_after);
  EXPECT_FALSE(erase_seen);
}

}  // namespace

// Whole updates through the updater program on a unit with a simulated NOR
// flash: the package's images end up in their partitions, a failed write is
// rolled back byte for byte, a plan that does not fit writes nothing, and an
// old build goes through every phase with its databases upgraded.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine_fixture.h"
#include "support/database_support.h"
#include "support/files.h"
#include "support/flashsim_support.h"
#include "support/run_updater.h"
#include "support/unit.h"
#include "updater/fis.h"
#include "updater/fis_default.h"
#include "updater/mtd.h"
#include "updater/status.h"

namespace {

using engine_test::Entry;
using engine_test::Erased;
using engine_test::kBlock;
using engine_test::Pattern;

namespace fs = std::filesystem;
using flashsim_test::SimFlash;
using tavo::testing::DatabaseTrace;
using tavo::testing::FileExists;
using tavo::testing::Query;
using tavo::testing::ReadFile;
using tavo::testing::SplitLines;
using tavo::testing::WriteFile;

const char kPackage[] = "/volume1/upd@te";

class UpdateRun : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(std::getenv("TAVO_IN_UNIT"), nullptr) << "runs only in a simulated unit";
  }

  // A junior unit running version, with its flash served and a package of
  // version 2.0.3.601 holding images (name, bytes).
  void Junior(const std::vector<std::pair<std::string, std::string>> &images,
              const std::string &running = "600") {
    WriteFile("/proc/sys/kernel/tavo_hw_version", "CB-K53G-j\n");
    WriteFile("/etc.defaults/VERSION",
              "majorversion=\"2\"\nminorversion=\"0\"\nbuildphase=\"3\"\nbuildnumber=\"" + running + "\"\n");
    sim_ = std::make_unique<SimFlash>("junior");
    tavo::testing::WritePackage(kPackage, images);
    before_ = Devices();
  }

  static std::vector<std::string> Devices() {
    std::vector<std::string> d;
    for (int i = 0; i < 6; ++i) d.push_back(flashsim_test::ReadAll("mtd" + std::to_string(i)));
    return d;
  }

  static int Update(std::vector<std::string> args = {}) {
    tavo::testing::UpdaterRun run;
    run.program = std::string(kPackage) + "/updater";
    run.args = std::move(args);
    return tavo::testing::RunUpdater(run).status;
  }

  static std::string Progress() {
    std::string text = ReadFile(UPDT_PROGRESS_FILE);
    return text.substr(0, text.find(':', 2));
  }

  static std::vector<std::string> UpdateLog() {
    std::vector<std::string> messages;
    for (const std::string &l : SplitLines(ReadFile(UPDT_LOG_FILE)))
      messages.push_back(l.substr(l.find('\t') + 1));
    return messages;
  }

  std::unique_ptr<SimFlash> sim_;
  std::vector<std::string> before_;
};

TEST_F(UpdateRun, TwoImagesReplaceTheirPartitionsOnly) {
  const std::string zimage = Pattern(0xB8001, 1), rd = Pattern(0x9F000, 2);
  Junior({{"zImage", zimage}, {"rd.bin", rd}});
  ASSERT_EQ(Update(), 0) << ReadFile("/var/log/messages");
  EXPECT_EQ(Progress(), "R:0");
  std::vector<std::string> after = Devices();
  EXPECT_EQ(after[1], zimage + Erased(0xD0000 - zimage.size()));
  EXPECT_EQ(after[2], rd + Erased(0xB0000 - rd.size()));
  for (int i : {0, 3, 4})
    EXPECT_EQ(after[static_cast<size_t>(i)], before_[static_cast<size_t>(i)]) << "mtd" << i;
  for (const char *untouched : {"RedBoot", "vendor", "RedBoot Config", "FIS Directory"})
    EXPECT_EQ(Entry(after[5], untouched), Entry(before_[5], untouched)) << untouched;
  EXPECT_EQ(UPDTFisWord(reinterpret_cast<const unsigned char *>(Entry(after[5], "zImage").data()),
                        FIS_OFF_DATA_LENGTH),
            zimage.size());
  EXPECT_FALSE(FileExists(std::string(kPackage) + "/b@ckup"));
  EXPECT_EQ(UpdateLog().back(), "Congratulation!! The update has been completed!!");
}

// rd.gz fails all its tries: the run reports 20 and leaves the flash as it
// found it, zImage (already written) included.
TEST_F(UpdateRun, AFailedWriteIsRolledBack) {
  Junior({{"zImage", Pattern(0x50000, 3)}, {"rd.bin", Pattern(0x50000, 4)}});
  SimFlash::SetFaults("write_fail rd.gz 0 EIO\nwrite_fail rd.gz 1 EIO\nwrite_fail rd.gz 2 EIO\n");
  EXPECT_EQ(Update(), 20);
  EXPECT_EQ(Progress(), "P:-20");
  EXPECT_EQ(Devices(), before_);
  EXPECT_FALSE(FileExists(std::string(kPackage) + "/b@ckup"));
  EXPECT_EQ(UpdateLog().back(), "Failed to accomplish the update! (errno = 20)");
}

// A roll-back that stops half-way: zImage cannot be erased again after
// rd.gz's write failed, or a placement or directory request fails in the
// patch and again in the roll-back. The run ends with 25 and keeps the
// sealed backup, from which the next run (here only the restore, -r) puts
// the whole flash back before anything else.
TEST_F(UpdateRun, ARollBackThatStopsKeepsTheBackupForTheNextRun) {
  const char *faults[] = {
      "write_fail rd.gz 0\nwrite_fail rd.gz 1\nwrite_fail rd.gz 2\nerase_fail zImage 1\n",
      "refuse place rd.gz\n",
      "refuse fis zImage\n",
  };
  for (const char *f : faults) {
    SCOPED_TRACE(f);
    Junior({{"zImage", Pattern(0x50000, 3)}, {"rd.bin", Pattern(0x50000, 4)}});
    SimFlash::SetFaults(f);
    EXPECT_EQ(Update(), 25);
    EXPECT_EQ(Progress(), "P:-25");
    EXPECT_TRUE(FileExists(std::string(kPackage) + "/b@ckup/sealed"));
    const std::vector<std::string> log = UpdateLog();
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log[log.size() - 2],
              "The roll-back did not complete; the backup of the old firmware is kept in "
              "/volume1/upd@te/b@ckup and "
              "restored at the next start");
    EXPECT_EQ(log.back(), "Failed to accomplish the update! (errno = 25)");

    SimFlash::SetFaults("");
    EXPECT_EQ(Update({"-r"}), 0) << ReadFile("/var/log/messages");
    EXPECT_EQ(Devices(), before_);
    EXPECT_FALSE(FileExists(std::string(kPackage) + "/b@ckup"));
    sim_.reset();
  }
}

// zImage would need 15 of the flash's 32 blocks next to the other 18: the
// plan is refused before anything is backed up or written.
TEST_F(UpdateRun, AnImageBeyondTheFlashWritesNothing) {
  Junior({{"zImage", Pattern(14 * kBlock + 1, 5)}});
  EXPECT_EQ(Update(), 19);
  EXPECT_EQ(Progress(), "P:-19");
  EXPECT_EQ(Devices(), before_);
  EXPECT_FALSE(FileExists(std::string(kPackage) + "/b@ckup"));
}

// A directory device that ends before its end mark cannot be read: 18.
TEST_F(UpdateRun, AnUnreadableDirectoryWritesNothing) {
  Junior({{"zImage", Pattern(0x1000, 8)}});
  SimFlash::SetFaults("short_dir\n");
  EXPECT_EQ(Update(), 18);
  EXPECT_EQ(Progress(), "P:-18");
  SimFlash::SetFaults("");
  EXPECT_EQ(Devices(), before_);
}

// A group update writes without backing up.
TEST_F(UpdateRun, GroupUpdateWritesWithoutBackup) {
  const std::string zimage = Pattern(0x12345, 6);
  Junior({{"zImage", zimage}});
  fs::create_directories(std::string(kPackage) + "/b@ckup");
  WriteFile(std::string(kPackage) + "/b@ckup/mtd_zImage", "not a backup of this run");
  ASSERT_EQ(Update({"-g"}), 0);
  EXPECT_EQ(Devices()[1], zimage + Erased(0xD0000 - zimage.size()));
  EXPECT_FALSE(FileExists(std::string(kPackage) + "/b@ckup"));
}

// The junior units of build 2.0.3.284 get the default FIS directory before
// the flash is touched, then the service fix-ups of that build (the FTP
// port range narrowed, the rsync configuration and secrets converted), and
// the run goes on to the flash write. The package brings no image, so the
// directory stays exactly the default whatever the later steps of the run
// do.
TEST_F(UpdateRun, TheOldBuildsDirectoryIsRecoveredFirst) {
  Junior({}, "284");
  WriteFile("/etc/tavoinfo.conf", "eth0_mtu=\"1500\"\nftplowport=\"55000\"\nftphighport=\"57000\"\n");
  WriteFile("/etc/rsyncd.conf", "lock file = /var/run/rsyncd.lock\n");
  WriteFile("/etc/rsyncd.secrets", "root:AbCdEfGhIjKlM|abcdef\n", 0644);
  FIS_MODIFY wrong = updt::MakeFisModify("vendor", 0xFFED0000, 0x10000, 0x77);
  ASSERT_EQ(TAVOMTDModifyFISEntry("/dev/mtd5", &wrong), 0);
  ASSERT_NE(Devices()[5], before_[5]);
  EXPECT_EQ(Update(), 0) << ReadFile("/var/log/messages");
  EXPECT_EQ(Progress(), "R:0");
  EXPECT_NE(ReadFile("/etc/tavoinfo.conf").find("ftphighport=\"56023\"\n"), std::string::npos);
  EXPECT_EQ(ReadFile("/etc/rsyncd.conf"), "lock file = /var/run/rsyncd.lock\nuse chroot = no\n");
  EXPECT_EQ(ReadFile("/etc/rsyncd.secrets"), "root:AbCdEfGhIjKlM|YWJjZGVm\n");
  EXPECT_EQ(fs::status("/etc/rsyncd.secrets").permissions(), static_cast<fs::perms>(0640));
  const auto defaults = updt::DefaultFisDirectory();
  EXPECT_EQ(Devices()[5], std::string(defaults.begin(), defaults.end()) + Erased(kBlock - defaults.size()));
  EXPECT_EQ(TAVOMTDErasePartition("/dev/mtd5"), -1) << "the directory is locked again";
}

// A unit of build 2.0.3.450 with its database server running: analysis,
// flash write, configuration (the database upgrade included) and the end.
// That build needs the video tables, the media server database dropped and
// the dumps, but not the photo column changes of earlier builds.
TEST_F(UpdateRun, AnOldBuildGoesThroughEveryPhaseWithItsDatabases) {
  tavo::testing::InstallDatabase();
  tavo::testing::StartDatabase();
  const std::string zimage = Pattern(0x60000, 9);
  Junior({{"zImage", zimage}}, "450");
  ASSERT_EQ(Update(), 0) << ReadFile("/var/log/messages");
  EXPECT_EQ(Progress(), "R:0");
  EXPECT_EQ(Devices()[1], zimage + Erased(0xD0000 - zimage.size()));
  EXPECT_EQ(UpdateLog().back(), "Congratulation!! The update has been completed!!");

  EXPECT_EQ(
      Query("photo", "SELECT tablename, tableowner FROM pg_tables WHERE tablename LIKE 'video%' ORDER BY 1"),
      "video_comment|admin\nvideo_desc|admin\n");
  EXPECT_EQ(Query("photo",
                  "SELECT data_type FROM information_schema.columns "
                  "WHERE table_name = 'photo_image' AND column_name = 'timetaken'"),
            "timestamp without time zone\n");
  EXPECT_EQ(Query("postgres", "SELECT datname FROM pg_database WHERE NOT datistemplate ORDER BY 1"),
            "download\nphoto\npostgres\n");
  EXPECT_NE(ReadFile("/volume1/@pgsql_upgrade/photo.sql").find("CREATE TABLE public.video_comment"),
            std::string::npos);
  EXPECT_NE(ReadFile("/volume1/@pgsql_upgrade/download.sql").find("CREATE DATABASE download"),
            std::string::npos);
  // The message, two tables, the drop, two dumps and the re-index, run from
  // the package directory.
  const std::vector<std::string> trace = DatabaseTrace();
  ASSERT_EQ(trace.size(), 7u) << ::testing::PrintToString(trace);
  EXPECT_EQ(trace.front(), "err Update photo db to add video tables");
  EXPECT_EQ(trace.back(), "root@/volume1/upd@te: tavoindex [-R] [all]");
}

// The same unit whose write fails: rolled back before the configuration
// phase, so the databases are not touched.
TEST_F(UpdateRun, AFailedWriteLeavesTheDatabasesAlone) {
  tavo::testing::InstallDatabase();
  tavo::testing::StartDatabase();
  Junior({{"zImage", Pattern(0x60000, 10)}}, "450");
  SimFlash::SetFaults("write_fail zImage 0 EIO\nwrite_fail zImage 1 EIO\nwrite_fail zImage 2 EIO\n");
  EXPECT_EQ(Update(), 20);
  EXPECT_EQ(Devices(), before_);
  EXPECT_EQ(DatabaseTrace(), std::vector<std::string>{});
  EXPECT_EQ(Query("postgres", "SELECT datname FROM pg_database WHERE NOT datistemplate ORDER BY 1"),
            "download\nmediaserver\nphoto\npostgres\n");
  EXPECT_FALSE(FileExists("/volume1/@pgsql_upgrade"));
}

}  // namespace

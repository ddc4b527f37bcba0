// Backing up every partition of the FIS directory into "b@ckup". The backup
// only reads the devices (with dd), so plain files in the unit's /dev stand
// in for them here.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "engine_fixture.h"
#include "support/files.h"
#include "support/unit.h"
#include "updater/backup_seal.h"
#include "updater/engine.h"
#include "updater/layout.h"
#include "updater/operations.h"
#include "updater/state.h"
#include "updater/status.h"

namespace {

namespace fs = std::filesystem;
using engine_test::FisDirectory;
using engine_test::FisRow;
using engine_test::kJuniorRows;
using tavo::testing::FileExists;
using tavo::testing::ReadFile;
using tavo::testing::SplitLines;
using tavo::testing::SyslogHas;
using tavo::testing::TryReadFile;
using tavo::testing::WriteFile;

const char kProgressSeen[] = "/sim/dd-progress";
const char kBackupDir[] = "/volume1/upd@te/b@ckup";

class Backup : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(std::getenv("TAVO_IN_UNIT"), nullptr) << "runs only in a simulated unit";
    UPDTLoadLayout(1);
    SetPackageDir("/volume1/upd@te");
    // Each device holds its own bytes.
    for (int i = 0; i < 6; ++i) WriteFile("/dev/mtd" + std::to_string(i), Content(i));
    // The unit's dd notes the progress record it finds when it starts.
    fs::copy_file("/bin/dd", "/bin/dd.real", fs::copy_options::overwrite_existing);
    WriteFile("/bin/dd",
              std::string("#!/bin/sh\ncut -d: -f1,2 ") + UPDT_PROGRESS_FILE + " >> " + kProgressSeen +
                  "\nexec /bin/dd.real \"$@\"\n",
              0755);
    ASSERT_EQ(UPDTSetProgress('P', 20), 0);
  }

  static void SetPackageDir(const std::string &dir) {
    ASSERT_LT(dir.size(), sizeof gszUpdateDir);
    std::strcpy(gszUpdateDir, dir.c_str());
    fs::create_directories(dir);
  }

  // As many bytes as the device's partition has.
  static std::string Content(int device) {
    std::string s(kJuniorRows[static_cast<size_t>(device)].size, '\0');
    for (size_t i = 0; i < s.size(); ++i) s[i] = static_cast<char>(i * (device + 3) + device);
    return s;
  }

  // The backup directory is root's alone: no other account may enter it.
  static void ExpectPrivateBackupDir() {
    struct stat st;
    ASSERT_EQ(lstat(kBackupDir, &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_uid, 0u);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
  }

  // Progress records in the order dd found them, then the one left behind.
  static std::vector<std::string> ProgressSeen() {
    std::string text;
    std::vector<std::string> seen =
        TryReadFile(kProgressSeen, &text) ? SplitLines(text) : std::vector<std::string>{};
    std::string last = ReadFile(UPDT_PROGRESS_FILE);
    seen.push_back(last.substr(0, last.find(':', 2)));
    return seen;
  }
};

TEST_F(Backup, SavesEveryEntryOfTheDirectoryWithProgress) {
  WriteFile("/volume1/upd@te/b@ckup/mtd_stale", "left by an earlier run");
  std::vector<unsigned char> fis = FisDirectory(kJuniorRows);
  ASSERT_EQ(UPDTBackupOldPartition(fis.data(), 6), 0);

  const char *devices[] = {"/dev/mtd0", "/dev/mtd1", "/dev/mtd2", "/dev/mtd3", "/dev/mtd4", "/dev/mtd5"};
  for (size_t i = 0; i < kJuniorRows.size(); ++i) {
    SCOPED_TRACE(kJuniorRows[i].name);
    EXPECT_EQ(ReadFile("/volume1/upd@te/b@ckup/mtd_" + kJuniorRows[i].name), ReadFile(devices[i]));
  }
  EXPECT_FALSE(FileExists("/volume1/upd@te/b@ckup/mtd_stale"));
  EXPECT_TRUE(FileExists("/volume1/upd@te/b@ckup/mtd_FIS Directory"));
  EXPECT_EQ(ProgressSeen(),
            (std::vector<std::string>{"P:20", "P:30", "P:35", "P:40", "P:45", "P:50", "P:55"}));
  EXPECT_TRUE(SyslogHas(
      "szCmd=[/bin/rm -rf -- '/volume1/upd@te/b@ckup'; /bin/mkdir -m 0700 -- '/volume1/upd@te/b@ckup']"));
  ExpectPrivateBackupDir();
  EXPECT_TRUE(SyslogHas(
      "): command=[/bin/dd if='/dev/mtd5' of='/volume1/upd@te/b@ckup/mtd_FIS Directory' bs=16384]"));
}

// A package directory whose name the shell would otherwise take apart.
TEST_F(Backup, QuotesThePackageDirectory) {
  SetPackageDir("/volume1/it's a $(touch pwned) dir");
  std::vector<unsigned char> fis = FisDirectory(kJuniorRows);
  ASSERT_EQ(UPDTBackupOldPartition(fis.data(), 6), 0);
  EXPECT_EQ(ReadFile("/volume1/it's a $(touch pwned) dir/b@ckup/mtd_RedBoot Config"), ReadFile("/dev/mtd4"));
  EXPECT_FALSE(FileExists("pwned"));
  EXPECT_FALSE(FileExists("/volume1/pwned"));
}

// Whatever another account left at the backup path is removed (a link,
// not what it points to) and a private directory made in its place.
TEST_F(Backup, WhatStandsAtTheBackupPathIsReplacedByAPrivateDirectory) {
  struct Case {
    const char *name;
    std::function<void()> plant;
  } cases[] = {
      {"link to another directory", [] { ASSERT_EQ(symlink("/srv/elsewhere", kBackupDir), 0); }},
      {"directory of another account",
       [] {
         WriteFile(std::string(kBackupDir) + "/mtd_zImage", "planted");
         ASSERT_EQ(chown(kBackupDir, 65534, 65534), 0);
         ASSERT_EQ(chmod(kBackupDir, 0777), 0);
       }},
      {"file", [] { WriteFile(kBackupDir, "planted"); }},
  };
  WriteFile("/srv/elsewhere/mtd_zImage", "kept");
  std::vector<unsigned char> fis = FisDirectory(kJuniorRows);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(kBackupDir);
    c.plant();
    ASSERT_EQ(UPDTBackupOldPartition(fis.data(), 6), 0);
    ExpectPrivateBackupDir();
    EXPECT_EQ(ReadFile(std::string(kBackupDir) + "/mtd_zImage"), ReadFile("/dev/mtd1"));
  }
  EXPECT_EQ(ReadFile("/srv/elsewhere/mtd_zImage"), "kept");
  EXPECT_EQ(fs::directory_iterator("/srv/elsewhere")->path(), "/srv/elsewhere/mtd_zImage");
}

// A directory another account slips in between the removal and the
// creation is not taken over: nothing is backed up into it.
TEST_F(Backup, ADirectoryThatTurnsUpBeforeItIsMadeIsRefused) {
  fs::copy_file("/bin/mkdir", "/bin/mkdir.real", fs::copy_options::overwrite_existing);
  WriteFile("/bin/mkdir",
            "#!/bin/sh\nfor a; do last=$a; done\n/bin/mkdir.real -m 0777 \"$last\" && chown 65534 \"$last\"\n"
            "exec /bin/mkdir.real \"$@\"\n",
            0755);
  std::vector<unsigned char> fis = FisDirectory(kJuniorRows);
  EXPECT_EQ(UPDTBackupOldPartition(fis.data(), 6), -1);
  EXPECT_FALSE(FileExists(std::string(kBackupDir) + "/mtd_RedBoot"));
  EXPECT_EQ(ProgressSeen(), (std::vector<std::string>{"P:20"}));
}

// The backup is sealed once every file is complete: the seal names each
// partition's place, size, data length and checksum, and reading it back
// checks every file against it.
TEST_F(Backup, IsSealedWhenCompleteAndCheckedWhenRead) {
  std::vector<unsigned char> fis = FisDirectory(kJuniorRows);
  ASSERT_EQ(UPDTBackupOldPartition(fis.data(), 6), 0);
  const std::vector<std::string> seal = SplitLines(ReadFile(std::string(kBackupDir) + "/sealed"));
  ASSERT_EQ(seal.size(), 7u);
  EXPECT_EQ(seal[0], "kind nor");
  EXPECT_EQ(seal[2].substr(0, 38), "part 0xFFE00000 0x000D0000 0x000C5EDA ");
  EXPECT_EQ(seal[6].substr(49), "FIS Directory");

  updt::SealedBackup read;
  ASSERT_TRUE(updt::ReadSealedBackup("/volume1/upd@te", &read, "test"));
  ASSERT_EQ(read.parts.size(), 6u);
  EXPECT_EQ(read.parts[1].name, "zImage");
  EXPECT_EQ(read.parts[1].size, 0xD0000u);

  // A backup file changed afterwards (same size) no longer matches.
  std::string bytes = ReadFile(std::string(kBackupDir) + "/mtd_rd.gz");
  bytes[1000] = static_cast<char>(bytes[1000] ^ 1);
  WriteFile(std::string(kBackupDir) + "/mtd_rd.gz", bytes, 0600);
  EXPECT_FALSE(updt::ReadSealedBackup("/volume1/upd@te", &read, "test"));
  EXPECT_TRUE(SyslogHas("backup file [mtd_rd.gz] does not match its seal"));
}

// A partition whose device holds fewer bytes than its entry says is not
// fully backed up: the backup fails and stays unsealed.
TEST_F(Backup, AShortCopyIsNeverSealed) {
  WriteFile("/dev/mtd2", Content(2).substr(0, 0x8000));
  std::vector<unsigned char> fis = FisDirectory(kJuniorRows);
  EXPECT_EQ(UPDTBackupOldPartition(fis.data(), 6), -1);
  EXPECT_FALSE(updt::BackupIsSealed("/volume1/upd@te"));
  EXPECT_TRUE(SyslogHas("mtd_rd.gz] refused: 32768 bytes, the partition has 720896"));
}

// The sealed backup of an interrupted update is never replaced by a copy
// of the flash that update left behind.
TEST_F(Backup, ASealedBackupIsKept) {
  std::vector<unsigned char> fis = FisDirectory(kJuniorRows);
  ASSERT_EQ(UPDTBackupOldPartition(fis.data(), 6), 0);
  const std::string old_zimage = ReadFile(std::string(kBackupDir) + "/mtd_zImage");
  WriteFile("/dev/mtd1", std::string(kJuniorRows[1].size, 'x'));  // half written
  EXPECT_EQ(UPDTBackupOldPartition(fis.data(), 6), -1);
  EXPECT_TRUE(
      SyslogHas("the sealed backup of an interrupted update is in [/volume1/upd@te/b@ckup]; it is kept"));
  EXPECT_EQ(ReadFile(std::string(kBackupDir) + "/mtd_zImage"), old_zimage);
  EXPECT_TRUE(updt::BackupIsSealed("/volume1/upd@te"));

  // Discarding removes the seal with the rest.
  updt::DiscardBackup("/volume1/upd@te");
  EXPECT_FALSE(FileExists(kBackupDir));
}

TEST_F(Backup, AnEntryWithoutADeviceStopsTheBackup) {
  std::vector<FisRow> rows = kJuniorRows;
  rows.insert(rows.begin() + 2, FisRow{"AllLib.tgz", 0xFFE80000, 0x10000, 0});  // not on junior units
  std::vector<unsigned char> fis = FisDirectory(rows);
  EXPECT_EQ(UPDTBackupOldPartition(fis.data(), static_cast<int>(rows.size())), -1);
  EXPECT_TRUE(SyslogHas("UPDTBackupOldPartition("));
  EXPECT_TRUE(SyslogHas("): fail to get device path"));
  EXPECT_TRUE(FileExists("/volume1/upd@te/b@ckup/mtd_zImage"));
  EXPECT_FALSE(FileExists("/volume1/upd@te/b@ckup/mtd_rd.gz"));
  EXPECT_EQ(ProgressSeen(), (std::vector<std::string>{"P:20", "P:30", "P:35"}));
}

TEST_F(Backup, FailuresBeforeAnythingIsCopied) {
  std::vector<unsigned char> fis = FisDirectory(kJuniorRows);
  EXPECT_EQ(UPDTBackupOldPartition(nullptr, 6), -1);
  EXPECT_EQ(UPDTBackupOldPartition(fis.data(), 0), -1);
  EXPECT_TRUE(SyslogHas("UPDTBackupOldPartition("));
  EXPECT_TRUE(SyslogHas("): parameter error "));

  // A directory whose commands do not fit the 256-byte buffer is refused,
  // not cut: nothing is run.
  SetPackageDir("/volume1/" + std::string(200, 'd'));
  EXPECT_EQ(UPDTBackupOldPartition(fis.data(), 6), -1);
  EXPECT_FALSE(FileExists("/volume1/" + std::string(200, 'd') + "/b@ckup"));
  EXPECT_TRUE(SyslogHas("command too long, refused"));

  // A device that cannot be read fails its dd.
  SetPackageDir("/volume1/upd@te");
  fs::remove("/dev/mtd3");
  EXPECT_EQ(UPDTBackupOldPartition(fis.data(), 6), -1);
  EXPECT_TRUE(SyslogHas("failed to execute cmd=[/bin/dd if='/dev/mtd3'"));
  EXPECT_FALSE(FileExists("/volume1/upd@te/b@ckup/mtd_RedBoot Config"));
}

}  // namespace

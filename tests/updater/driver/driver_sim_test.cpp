// The updater's main flow, run as a program on a simulated unit with
// recording doubles of the operations it calls (build/bin/updater-doubles),
// and the real updater with the library's MTU setting on a TAP eth0.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/files.h"
#include "support/memory_limit.h"
#include "support/net_support.h"
#include "support/run_updater.h"
#include "support/unit.h"
#include "updater/status.h"

namespace {

namespace fs = std::filesystem;
using tavo::testing::FileExists;
using tavo::testing::ReadFile;
using tavo::testing::RunUpdater;
using tavo::testing::SplitLines;
using tavo::testing::SyslogHas;
using tavo::testing::TryReadFile;
using tavo::testing::UpdaterOutcome;
using tavo::testing::UpdaterRun;
using tavo::testing::WriteFile;

const char kPackage[] = "/volume1/upd@te";
const char kUpdater[] = "/volume1/upd@te/updater";

class Driver : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(std::getenv("TAVO_IN_UNIT"), nullptr) << "runs only in a simulated unit";
    fs::create_directories(kPackage);
    fs::copy_file(tavo::testing::BuildBin("updater-doubles"), kUpdater, fs::copy_options::overwrite_existing);
    WriteFile("/sim/kernel.conf", "boot_medium=nor\ndriver_buffer=ok\n");
    WriteFile("/etc.defaults/tavoinfo.conf", "unique=\"tavonix_powerpc_k53g+_1hd\"\nsupportMTU=\"yes\"\n");
    WriteFile("/etc/tavoinfo.conf", "eth0_mtu=\"1500\"\n");
    fs::remove("/sim/doubles.conf");
    fs::remove("/sim/calls.log");
    fs::remove("/sim/kernel.log");
    fs::remove("/initrd");
    fs::remove("/proc/sys/kernel/tavo_hw_version");
  }

  void Doubles(const std::string &conf) { WriteFile("/sim/doubles.conf", conf); }

  UpdaterOutcome Update(std::vector<std::string> args = {}, UpdaterRun run = {}) {
    if (run.program.empty()) run.program = kUpdater;
    run.args = std::move(args);
    return RunUpdater(run);
  }

  static std::vector<std::string> Lines(const char *path) {
    std::string text;
    return TryReadFile(path, &text) ? SplitLines(text) : std::vector<std::string>{};
  }
  // The operations called, by name only.
  static std::vector<std::string> Calls() {
    std::vector<std::string> names;
    for (const std::string &l : Lines("/sim/calls.log")) names.push_back(l.substr(0, l.find(' ')));
    return names;
  }
  // The progress record as a reader takes it: the file is rewritten in place
  // without truncation, so an earlier longer record may leave spaces behind.
  static std::string Progress() {
    std::string text = ReadFile(UPDT_PROGRESS_FILE);
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
  }
  static std::vector<std::string> UpdateLog() {
    std::vector<std::string> messages;
    for (const std::string &l : Lines(UPDT_LOG_FILE)) messages.push_back(l.substr(l.find('\t') + 1));
    return messages;
  }
  static std::vector<std::string> KernelCalls() { return Lines("/sim/kernel.log"); }
};

using Names = std::vector<std::string>;

TEST_F(Driver, HelpPrintsBannerAndUsageEvenWithOtherOptions) {
  for (const auto &args : std::vector<Names>{{"-h"}, {"-h", "-x"}, {"-g", "-h", "-v", "/volume2"}}) {
    UpdaterOutcome r = Update(args);
    EXPECT_EQ(r.status, 0);
    auto lines = SplitLines(r.out);
    ASSERT_EQ(lines.size(), 5u) << r.out;
    EXPECT_FALSE(lines[0].empty());
    EXPECT_EQ(lines[1], "updater [-h][-g][-r][-v vol]");
    EXPECT_EQ(lines[2], " -g: for group update");
    EXPECT_EQ(lines[3], " -r: only restore the flash from the backup of an interrupted update");
    EXPECT_EQ(lines[4], " -v: specify an avaible volume for upgrade task.");
  }
  EXPECT_EQ(Calls(), Names{});
}

TEST_F(Driver, BadOptionExitsMinusOneTouchingOnlyProgressAndLog) {
  for (const auto &args : std::vector<Names>{{"-x"}, {"-v"}}) {
    fs::remove(UPDT_PROGRESS_FILE);
    fs::remove(UPDT_LOG_FILE);
    UpdaterOutcome r = Update(args);
    EXPECT_EQ(r.status, -1);
    EXPECT_EQ(Progress(), "A:0:");
    EXPECT_EQ(UpdateLog(), Names{"Start of the update..."});
  }
  EXPECT_TRUE(SyslogHas("updater: invalid option [?]"));
  EXPECT_EQ(Calls(), Names{});
  EXPECT_EQ(KernelCalls(), Names{});
  EXPECT_FALSE(FileExists(UPDT_MESSAGE_FILE));
}

TEST_F(Driver, SuccessfulRunGoesThroughEveryPhaseInOrder) {
  WriteFile(std::string(kPackage) + "/hda1.tgz", "archive");
  UpdaterOutcome r = Update();
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(Calls(),
            (Names{"ErrUPDTIAnalyze", "TAVOMTDGetPartitionInfo", "TAVOMTDGetPartitionInfo",
                   "UPDTInitPatchInfo", "UPDTBackupOldPartition", "UPDTDoPatch", "UPDTUpdateConfig"}));
  EXPECT_EQ(Progress(), "R:0:");
  EXPECT_EQ(UpdateLog(),
            (Names{"Start of the update...", "Congratulation!! The update has been completed!!"}));
  // The FIS directory is counted, then read into a buffer of the counted size.
  auto calls = Lines("/sim/calls.log");
  EXPECT_EQ(calls[1], "TAVOMTDGetPartitionInfo /dev/mtd7 0");
  EXPECT_EQ(calls[2], "TAVOMTDGetPartitionInfo /dev/mtd7 768");
  EXPECT_EQ(calls[3], "UPDTInitPatchInfo 3 RedBoot,zImage,rd.gz");
  EXPECT_TRUE(SyslogHas("number of partitions = [3]"));
  EXPECT_TRUE(SyslogHas("[zImage]  0xFFE10000  0x00010000  0x00008001"));
  // Archive moved to the volume, backup removed, driver buffer taken and
  // given back.
  EXPECT_EQ(ReadFile("/volume1/TavoUpgrade.tar.gz"), "archive");
  EXPECT_FALSE(FileExists(std::string(kPackage) + "/b@ckup"));
  EXPECT_EQ(KernelCalls(), (Names{"driver_buffer 1 -> 0", "boot_medium 0 -> 0", "driver_buffer 0 -> 0"}));
}

TEST_F(Driver, BareProgramNameWorksInThePackageDirectoryOfTheVolume) {
  struct Case {
    Names args;
    std::string dir;
  } cases[] = {{{}, "/volume1/upd@te"}, {{"-v", "/volume2"}, "/volume2/upd@te"}};
  fs::create_directories("/volume2/upd@te");
  for (const Case &c : cases) {
    fs::remove("/sim/calls.log");
    UpdaterRun run;
    run.argv0 = "updater";
    run.cwd = "/etc";
    EXPECT_EQ(Update(c.args, run).status, 0);
    auto calls = Lines("/sim/calls.log");
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls[0].substr(0, calls[0].find(" junior=")),
              "ErrUPDTIAnalyze cwd=" + c.dir + " dir=" + c.dir);
  }
}

TEST_F(Driver, WorkingDirectoryThatCannotBeEnteredGivesThree) {
  UpdaterRun run;
  run.argv0 = "updater";
  EXPECT_EQ(Update({"-v", "/no/such/volume"}, run).status, 3);
  EXPECT_EQ(Progress(), "A:-3:");
  EXPECT_TRUE(SyslogHas("fail to chdir, errno = 2"));
  EXPECT_EQ(Calls(), Names{});
  // The driver buffer was never reserved, yet its release is still issued.
  EXPECT_EQ(KernelCalls(), Names{"driver_buffer 0 -> 0"});
  EXPECT_EQ(UpdateLog().back(), "Failed to accomplish the update! (errno = 3)");
}

TEST_F(Driver, UnreadableStartDirectoryGivesOne) {
  fs::create_directories("/srv/closed");
  ASSERT_EQ(chmod("/srv/closed", 0111), 0);  // enterable, not readable
  WriteFile(UPDT_PROGRESS_FILE, "", 0666);   // so that the unprivileged run can report
  UpdaterRun run;
  run.cwd = "/srv/closed";
  run.uid = 65534;
  EXPECT_EQ(Update({}, run).status, 1);
  EXPECT_TRUE(SyslogHas("fail to open current directory. errno=13"));
  EXPECT_EQ(Progress(), "A:-1:");
  EXPECT_EQ(Calls(), Names{});
  EXPECT_EQ(KernelCalls(), Names{});  // nothing was taken, nothing released
}

TEST_F(Driver, JuniorUnitsAreToldByModelOrHardwareVersion) {
  struct Case {
    const char *unique;
    const char *hw_version;  // null: no such file
    bool junior;
  } cases[] = {
      {"tavonix_powerpc_k53g+_junior", nullptr, true},
      {"sdkdebugX", nullptr, true},
      {"tavonix_powerpc_k53g+_1hd", "CB-K53G-j\n", true},
      {"tavonix_powerpc_k53g+_1hd", "CB-K53G\n", false},
      {"tavonix_powerpc_k53g+_1hd", "-j\n", true},
      {"tavonix_powerpc_k53g+_1hd", "j\n", false},   // what remains must be longer than one character
      {"tavonix_powerpc_k53g+_1hd", "XX-j", false},  // the last character is taken for the line end
      {"tavonix_powerpc_k53g+_1hd", nullptr, false},
      {"a_j", "CB-K53G-j\n", false},  // identifier of at most 5 characters
      {"sdkdebug", nullptr, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.unique) + " / " + (c.hw_version ? c.hw_version : "(no file)"));
    WriteFile("/etc.defaults/tavoinfo.conf", std::string("unique=\"") + c.unique + "\"\n");
    fs::remove("/proc/sys/kernel/tavo_hw_version");
    if (c.hw_version) WriteFile("/proc/sys/kernel/tavo_hw_version", c.hw_version);
    fs::remove("/sim/calls.log");
    EXPECT_EQ(Update().status, 0);
    auto calls = Lines("/sim/calls.log");
    ASSERT_GE(calls.size(), 2u);
    EXPECT_NE(calls[0].find(c.junior ? "junior=1 parts=6 fis=/dev/mtd5" : "junior=0 parts=8 fis=/dev/mtd7"),
              std::string::npos)
        << calls[0];
    EXPECT_EQ(calls[1],
              std::string("TAVOMTDGetPartitionInfo ") + (c.junior ? "/dev/mtd5" : "/dev/mtd7") + " 0");
  }
  EXPECT_TRUE(SyslogHas("This is junior, gszDevMtdPartition=[/dev/mtd5]"));
  EXPECT_TRUE(SyslogHas("This is not junior, gszDevMtdPartition=[/dev/mtd7]"));
}

TEST_F(Driver, DiskOnChipUnitsHandTheRunToTheirOwnPath) {
  WriteFile("/sim/kernel.conf", "boot_medium=doc\ndriver_buffer=ok\n");
  Doubles(
      "analysis.set=fRecoverFISDir:1,fUpdateFTPPortRange:1,fCheckSmmspGroup:1\n"
      "UPDTMSysUpdate=17\nmsys.phase=C\n");
  EXPECT_EQ(Update().status, 17);
  EXPECT_EQ(Calls(), (Names{"ErrUPDTIAnalyze", "UPDTMSysUpdate"}));  // no NOR fix-ups
  EXPECT_EQ(Lines("/sim/calls.log")[1], "UPDTMSysUpdate A");
  EXPECT_EQ(Progress(), "C:-17:");
  EXPECT_EQ(KernelCalls().back(), "driver_buffer 0 -> 0");
}

TEST_F(Driver, DriverBufferOutcomes) {
  struct Case {
    const char *conf;
    int status;
    const char *progress;
    const char *log;  // expected system log text, or null
  } cases[] = {
      {"driver_buffer=ok\n", 0, "R:0:", nullptr},
      {"driver_buffer=enosys\n", 0, "R:0:", "fail to malloc mtd driver buffer, error = 38"},
      {"driver_buffer=12\ndriver_release=ok\n", 23, "A:-23:", "fail to malloc mtd driver buffer, error = 12"},
      {"driver_buffer=ok\ndriver_release=5\n", 0, "R:0:", "fail to free mtd driver buffer, error = 5"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.conf);
    WriteFile("/sim/kernel.conf", std::string("boot_medium=nor\n") + c.conf);
    fs::remove("/sim/kernel.log");
    fs::remove("/sim/calls.log");
    EXPECT_EQ(Update().status, c.status);
    EXPECT_EQ(Progress(), c.progress);
    if (c.log) {
      EXPECT_TRUE(SyslogHas(c.log));
    }
    // The release is issued at the end whatever happened before.
    ASSERT_FALSE(KernelCalls().empty());
    EXPECT_EQ(KernelCalls().back().rfind("driver_buffer 0 ", 0), 0u);
    // A refused reservation stops before the flash is touched.
    if (c.status == 23) {
      EXPECT_EQ(Calls(), Names{"ErrUPDTIAnalyze"});
    }
  }
}

TEST_F(Driver, RebootNeededWithoutDriverBufferOnAnOldBoot) {
  struct Case {
    bool initrd;
    int uptime;
    const char *unique;
    int status;
  } cases[] = {
      {true, 1000, "tavonix_powerpc_k53g+_1hd", 24},   {true, 301, "tavonix_powerpc_k53g+_1hd", 24},
      {true, 100, "tavonix_powerpc_k53g+_1hd", 0},     {false, 1000, "tavonix_powerpc_k53g+_1hd", 0},
      {true, 1000, "tavonix_powerpc_k53g+_junior", 0},  // junior units are not checked
  };
  Doubles("analysis.set=fDriverBuffer:0\n");
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.uptime) + (c.initrd ? " initrd " : " ") + c.unique);
    fs::remove("/initrd");
    if (c.initrd) fs::create_directories("/initrd");
    fs::remove(UPDT_MESSAGE_FILE);
    fs::remove(UPDT_PROGRESS_FILE);
    fs::remove("/sim/kernel.log");
    WriteFile("/etc.defaults/tavoinfo.conf", std::string("unique=\"") + c.unique + "\"\n");
    UpdaterRun run;
    run.uptime = c.uptime;
    EXPECT_EQ(Update({}, run).status, c.status);
    if (c.status == 24) {
      // The negated result and the six spaces, exactly.
      EXPECT_EQ(ReadFile(UPDT_PROGRESS_FILE), "A:-24:      ");
      EXPECT_EQ(ReadFile(UPDT_MESSAGE_FILE),
                "extramsg=\"To perform upgrade task, you have to REBOOT your Cellarbox first.\"\n");
    } else {
      EXPECT_FALSE(FileExists(UPDT_MESSAGE_FILE));
    }
    // Without the driver buffer nothing is reserved or released.
    for (const std::string &k : KernelCalls()) EXPECT_EQ(k.rfind("driver_buffer", 0), std::string::npos) << k;
  }
}

const char kRebootLine[] = "extramsg=\"To perform upgrade task, you have to REBOOT your Cellarbox first.\"\n";

// A unit that must be rebooted first, so that the run writes the message
// file.
class RebootMessage : public Driver {
 protected:
  void SetUp() override {
    Driver::SetUp();
    Doubles("analysis.set=fDriverBuffer:0\n");
    fs::create_directories("/initrd");
    fs::remove(UPDT_MESSAGE_FILE);
  }

  UpdaterOutcome UpdateAfterOldBoot(std::optional<rlim_t> address_space = std::nullopt) {
    UpdaterRun run;
    run.uptime = 1000;
    run.address_space = address_space;
    return Update({}, run);
  }

  // The message file's first 64 KiB, read through no link: the test itself
  // must not read an endless device another account linked there.
  static std::string MessageText() {
    int fd = open(UPDT_MESSAGE_FILE, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return "(cannot be opened)";
    char buf[65536];
    ssize_t n = read(fd, buf, sizeof buf);
    close(fd);
    return n < 0 ? "(cannot be read)" : std::string(buf, static_cast<size_t>(n));
  }

  // The message file is the updater's own regular file, readable by all.
  static void ExpectOwnMessageFile() {
    struct stat st;
    ASSERT_EQ(lstat(UPDT_MESSAGE_FILE, &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_uid, 0u);
    EXPECT_EQ(st.st_nlink, 1u);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
    EXPECT_FALSE(FileExists(std::string(UPDT_MESSAGE_FILE) + ".tmp"));
  }
};

// What another account may leave at the message file's path: nothing is
// read or written through it, its content is not kept, and the message
// ends up alone in a file of the updater's own.
TEST_F(RebootMessage, NeverGoesThroughWhatAnotherAccountPlanted) {
  WriteFile("/etc/secret", "root only\n", 0600);
  WriteFile("/tmp/secret", "root only\n", 0600);
  struct Case {
    const char *name;
    std::function<void()> plant;
  } cases[] = {
      {"link to a private file", [] { ASSERT_EQ(symlink("/etc/secret", UPDT_MESSAGE_FILE), 0); }},
      {"dangling link", [] { ASSERT_EQ(symlink("/etc/made-through-link", UPDT_MESSAGE_FILE), 0); }},
      {"hard link to a private file", [] { ASSERT_EQ(link("/tmp/secret", UPDT_MESSAGE_FILE), 0); }},
      {"file of another account",
       [] {
         WriteFile(UPDT_MESSAGE_FILE, "extramsg=\"Log in again at http://elsewhere\"\nnext=\"x\"\n", 0666);
         ASSERT_EQ(chown(UPDT_MESSAGE_FILE, 65534, 65534), 0);
       }},
      {"temporary name linked to a private file",
       [] { ASSERT_EQ(symlink("/etc/secret", UPDT_MESSAGE_FILE ".tmp"), 0); }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(UPDT_MESSAGE_FILE);
    fs::remove(std::string(UPDT_MESSAGE_FILE) + ".tmp");
    c.plant();
    EXPECT_EQ(UpdateAfterOldBoot().status, 24);
    ExpectOwnMessageFile();
    EXPECT_EQ(MessageText(), kRebootLine);
  }
  EXPECT_EQ(ReadFile("/etc/secret"), "root only\n");
  EXPECT_EQ(ReadFile("/tmp/secret"), "root only\n");
  EXPECT_FALSE(FileExists("/etc/made-through-link"));
}

// A link to an endless device is not read: the run stays within a modest
// address space and the message is written.
TEST_F(RebootMessage, LinkToAnEndlessDeviceIsNotRead) {
  if (tavo::testing::kAddressSanitizer) GTEST_SKIP() << tavo::testing::kNoLimitUnderAsan;
  ASSERT_EQ(symlink("/dev/zero", UPDT_MESSAGE_FILE), 0);
  EXPECT_EQ(UpdateAfterOldBoot(rlim_t{512} << 20).status, 24);
  ExpectOwnMessageFile();
  EXPECT_EQ(MessageText(), kRebootLine);
}

// The updater's own message file keeps its other keys; the message replaces
// the key's first line and drops later ones.
TEST_F(RebootMessage, OwnFileKeepsItsOtherKeys) {
  WriteFile(UPDT_MESSAGE_FILE, "keep=\"1\"\nextramsg=\"old\"\n# note\nextramsg=\"older\"\nlast=\"2\"", 0600);
  EXPECT_EQ(UpdateAfterOldBoot().status, 24);
  ExpectOwnMessageFile();
  EXPECT_EQ(MessageText(), std::string("keep=\"1\"\n") + kRebootLine + "# note\nlast=\"2\"\n");
}

// Whatever umask the management interface starts it with, the run works
// under 077 (its backups are its own); the status files it makes stay
// readable by all.
TEST_F(Driver, RunsUnderARestrictiveUmask) {
  fs::remove(UPDT_PROGRESS_FILE);
  fs::remove(UPDT_LOG_FILE);
  UpdaterRun run;
  run.umask = 0;
  EXPECT_EQ(Update({}, run).status, 0);
  auto calls = Lines("/sim/calls.log");
  ASSERT_GE(calls.size(), 5u);
  EXPECT_EQ(calls[4], "UPDTBackupOldPartition 3 RedBoot,zImage,rd.gz umask=0077");
  for (const char *path : {UPDT_PROGRESS_FILE, UPDT_LOG_FILE}) {
    struct stat st;
    ASSERT_EQ(stat(path, &st), 0) << path;
    EXPECT_EQ(st.st_mode & 07777, 0644u) << path;
  }
}

TEST_F(Driver, FailuresEndInTheRightPhaseWithTheRightCleanUp) {
  struct Case {
    const char *doubles;
    Names args;
    int status;
    const char *progress;
    Names calls;
    bool backup_left;
  } cases[] = {
      {"ErrUPDTIAnalyze=10\n", {}, 10, "A:-10:", {"ErrUPDTIAnalyze"}, false},
      {"analysis.set=fRecoverFISDir:1\nRecoverFISDirTable_K53GPlus_V284=-1\n",
       {},
       20,
       "A:-20:",
       {"ErrUPDTIAnalyze", "RecoverFISDirTable_K53GPlus_V284"},
       false},
      {"analysis.set=fUpdateFTPPortRange:1\nUpdateFTPPassivePortRange=-1\n",
       {},
       21,
       "A:-21:",
       {"ErrUPDTIAnalyze", "UpdateFTPPassivePortRange"},
       false},
      {"TAVOMTDGetPartitionInfo=-1\n",
       {},
       18,
       "P:-18:",
       {"ErrUPDTIAnalyze", "TAVOMTDGetPartitionInfo"},
       false},
      {"UPDTInitPatchInfo=-1\n",
       {},
       19,
       "P:-19:",
       {"ErrUPDTIAnalyze", "TAVOMTDGetPartitionInfo", "TAVOMTDGetPartitionInfo", "UPDTInitPatchInfo"},
       false},
      {"UPDTBackupOldPartition=-1\n",
       {},
       15,
       "P:-15:",
       {"ErrUPDTIAnalyze", "TAVOMTDGetPartitionInfo", "TAVOMTDGetPartitionInfo", "UPDTInitPatchInfo",
        "UPDTBackupOldPartition"},
       true},
      {"UPDTDoPatch=-1\n",
       {},
       20,
       "P:-20:",
       {"ErrUPDTIAnalyze", "TAVOMTDGetPartitionInfo", "TAVOMTDGetPartitionInfo", "UPDTInitPatchInfo",
        "UPDTBackupOldPartition", "UPDTDoPatch", "UPDTRollBack"},
       false},
      {"UPDTUpdateConfig=-1\n",
       {},
       17,
       "C:-17:",
       {"ErrUPDTIAnalyze", "TAVOMTDGetPartitionInfo", "TAVOMTDGetPartitionInfo", "UPDTInitPatchInfo",
        "UPDTBackupOldPartition", "UPDTDoPatch", "UPDTUpdateConfig", "UPDTRollBack"},
       false},
      // A roll-back that does not complete keeps the backup and says so.
      {"UPDTDoPatch=-1\nUPDTRollBack=-1\n",
       {},
       25,
       "P:-25:",
       {"ErrUPDTIAnalyze", "TAVOMTDGetPartitionInfo", "TAVOMTDGetPartitionInfo", "UPDTInitPatchInfo",
        "UPDTBackupOldPartition", "UPDTDoPatch", "UPDTRollBack"},
       true},
      {"UPDTUpdateConfig=-1\nUPDTRollBack=-1\n",
       {},
       25,
       "C:-25:",
       {"ErrUPDTIAnalyze", "TAVOMTDGetPartitionInfo", "TAVOMTDGetPartitionInfo", "UPDTInitPatchInfo",
        "UPDTBackupOldPartition", "UPDTDoPatch", "UPDTUpdateConfig", "UPDTRollBack"},
       true},
      // The backup of an interrupted update is restored before anything
      // else; when that fails nothing else is done.
      {"UPDTRecoverInterruptedUpdate=-1\n", {}, 26, "A:-26:", {"UPDTRecoverInterruptedUpdate"}, false},
      {"UPDTRecoverInterruptedUpdate=1\n",
       {},
       0,
       "R:0:",
       {"UPDTRecoverInterruptedUpdate", "ErrUPDTIAnalyze", "TAVOMTDGetPartitionInfo",
        "TAVOMTDGetPartitionInfo", "UPDTInitPatchInfo", "UPDTBackupOldPartition", "UPDTDoPatch",
        "UPDTUpdateConfig"},
       false},
      // -r: the recovery alone (the directory made below stays as it is).
      {"UPDTRecoverInterruptedUpdate=1\n", {"-r"}, 0, "A:0:", {"UPDTRecoverInterruptedUpdate"}, true},
      {"UPDTRecoverInterruptedUpdate=-1\n", {"-r"}, 26, "A:-26:", {"UPDTRecoverInterruptedUpdate"}, true},
      // Group update: no analysis, backup, configuration or roll-back.
      {"UPDTDoPatch=-1\n",
       {"-g"},
       20,
       "P:-20:",
       {"TAVOMTDGetPartitionInfo", "TAVOMTDGetPartitionInfo", "UPDTInitPatchInfo", "UPDTDoPatch"},
       false},
      {"UPDTUpdateConfig=-1\n",
       {"-g"},
       0,
       "R:0:",
       {"TAVOMTDGetPartitionInfo", "TAVOMTDGetPartitionInfo", "UPDTInitPatchInfo", "UPDTDoPatch"},
       false},
  };
  const std::string backup = std::string(kPackage) + "/b@ckup";
  for (const Case &c : cases) {
    SCOPED_TRACE(c.doubles);
    Doubles(c.doubles);
    fs::remove("/sim/calls.log");
    fs::remove_all(backup);
    if (!c.args.empty()) fs::create_directories(backup);  // as a group update finds it
    EXPECT_EQ(Update(c.args).status, c.status);
    EXPECT_EQ(Progress(), c.progress);
    EXPECT_EQ(Calls(), c.calls);
    EXPECT_EQ(FileExists(backup), c.backup_left);
    if (c.status != 0) {
      EXPECT_EQ(UpdateLog().back(),
                "Failed to accomplish the update! (errno = " + std::to_string(c.status) + ")");
    }
    if (c.status == 25) {
      const Names log = UpdateLog();
      ASSERT_GE(log.size(), 2u);
      EXPECT_EQ(
          log[log.size() - 2],
          "The roll-back did not complete; the backup of the old firmware is kept in /volume1/upd@te/b@ckup "
          "and restored at the next start");
    }
  }
}

TEST_F(Driver, PreFlashFixUpsRunInOrderAndOnlyTheirOwnFailuresCount) {
  WriteFile("/etc/rsyncd.secrets", "x", 0600);
  Doubles(
      "analysis.set=fRecoverFISDir:1,fUpdateFTPPortRange:1,fUpdateRsyncdConf:1,fCheckRsyncdSecrets:1,"
      "fCheckSmmspGroup:1\nUpdateRsyncdConf=-1\nCheckAndUpdateRsyncdSecrets=-1\nCheckAndUpdateSmmspGroup=-"
      "1\n");
  EXPECT_EQ(Update().status, 0);
  Names calls = Calls();
  ASSERT_GE(calls.size(), 6u);
  EXPECT_EQ(Names(calls.begin(), calls.begin() + 6),
            (Names{"ErrUPDTIAnalyze", "RecoverFISDirTable_K53GPlus_V284", "UpdateFTPPassivePortRange",
                   "UpdateRsyncdConf", "CheckAndUpdateRsyncdSecrets", "CheckAndUpdateSmmspGroup"}));
  struct stat st;
  ASSERT_EQ(stat("/etc/rsyncd.secrets", &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(st.st_uid, 0u);
  EXPECT_EQ(st.st_gid, 25u);
}

TEST_F(Driver, DatabaseIsStartedAndUpgradedWhenFlagged) {
  fs::create_directories("/usr/tavo/etc/rc.d");
  // A recording stand-in for the database start script.
  WriteFile("/usr/tavo/etc/rc.d/S20pgsql.sh", "#!/bin/sh\necho \"$0 $*\" >> /sim/pgsql.log\nexit 1\n", 0755);
  Doubles("analysis.set=nPgsqlPhotoUpgrade:2\nUPDTUpgradeDatabase=-1\n");
  EXPECT_EQ(Update().status, 0);  // neither failure changes the result
  EXPECT_EQ(ReadFile("/sim/pgsql.log"), "/usr/tavo/etc/rc.d/S20pgsql.sh start\n");
  EXPECT_TRUE(SyslogHas("updater: "));
  EXPECT_TRUE(SyslogHas(": failed to start postgre database."));
  Names calls = Calls();
  ASSERT_GE(calls.size(), 2u);
  EXPECT_EQ(calls[calls.size() - 2], "UPDTUpgradeDatabase");
  EXPECT_EQ(calls.back(), "UPDTUpdateConfig");
}

TEST_F(Driver, LargeFramesAreTurnedOffForTheUpdateAndRestored) {
  struct Case {
    const char *support;
    const char *mtu;
    bool changed;
  } cases[] = {{"yes", "9000", true}, {"YES", "4000", true}, {"no", "9000", false}, {"yes", "1500", false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.support) + " " + c.mtu);
    WriteFile("/etc.defaults/tavoinfo.conf",
              std::string("unique=\"tavonix_powerpc_k53g+_1hd\"\nsupportMTU=\"") + c.support + "\"\n");
    WriteFile("/etc/tavoinfo.conf", std::string("eth0_mtu=\"") + c.mtu + "\"\n");
    Doubles("UPDTDoPatch=-1\n");  // restored on a failed run too
    fs::remove("/sim/calls.log");
    EXPECT_EQ(Update().status, 20);
    auto calls = Lines("/sim/calls.log");
    Names mtu_calls;
    for (const std::string &l : calls)
      if (l.rfind("TAVONetSetMTUValue", 0) == 0) mtu_calls.push_back(l);
    if (c.changed)
      EXPECT_EQ(mtu_calls, (Names{"TAVONetSetMTUValue 1500 eth0",
                                  std::string("TAVONetSetMTUValue ") + c.mtu + " eth0"}));
    else
      EXPECT_EQ(mtu_calls, Names{});
  }
}

// The updater itself (not the doubles) with the library's MTU setting, on a
// unit whose eth0 is a TAP interface on a gigabit link running at 9000: for
// the run eth0 is brought down to 1500, live and in the settings, and both
// are 9000 again at the end (here after a run that fails in the flash
// phase, the unit having no flash).
TEST_F(Driver, TheUpdaterRunsWithEth0AtTheStandardMtu) {
  tavo::testing::TapAsEth0(9000, 1000);
  WriteFile("/etc/tavoinfo.conf", "eth0_mtu=\"9000\"\n");
  tavo::testing::WritePackage(kPackage, {});

  // What a watcher sees of the live MTU and the stored value while the
  // updater runs.
  std::atomic<bool> done{false};
  std::set<int> live_seen;
  std::set<std::string> stored_seen;
  std::thread watcher([&] {
    int sock = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    while (!done) {
      ifreq req{};
      std::strcpy(req.ifr_name, "eth0");
      if (sock >= 0 && ioctl(sock, SIOCGIFMTU, &req) == 0) live_seen.insert(req.ifr_mtu);
      std::string settings;
      if (TryReadFile("/etc/tavoinfo.conf", &settings)) stored_seen.insert(settings);
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (sock >= 0) close(sock);
  });
  auto start = std::chrono::steady_clock::now();
  UpdaterOutcome r = Update();
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  done = true;
  watcher.join();

  EXPECT_EQ(r.status, 18) << ReadFile("/var/log/messages");
  EXPECT_GE(seconds, 10.0) << "each change on the gigabit link waits for it to settle";
  EXPECT_EQ(live_seen, (std::set<int>{1500, 9000}));
  EXPECT_EQ(stored_seen, (std::set<std::string>{"eth0_mtu=\"1500\"\n", "eth0_mtu=\"9000\"\n"}));
  EXPECT_EQ(tavo::testing::LiveMtu("eth0"), 9000);
  EXPECT_EQ(ReadFile("/etc/tavoinfo.conf"), "eth0_mtu=\"9000\"\n");
}

TEST_F(Driver, VolumePathCannotChangeWhatTheArchiveMoveDoes) {
  const std::string volume = "/volume1/v'; touch /pwned; '";
  fs::create_directories(volume);
  WriteFile(std::string(kPackage) + "/hda1.tgz", "archive");
  UpdaterRun run;
  EXPECT_EQ(Update({"-v", volume}, run).status, 0);
  EXPECT_FALSE(FileExists("/pwned"));
  EXPECT_EQ(ReadFile(volume + "/TavoUpgrade.tar.gz"), "archive");
}

// A volume that begins with "-" is still only the target's path, not an
// option of mv. Relative volumes are taken from the package directory,
// where the run works.
TEST_F(Driver, OptionLikeVolumeIsOnlyThePathOfTheArchiveTarget) {
  struct Case {
    const char *volume;
    const char *elsewhere;  // where mv would put the archive taking the volume for an option
  } cases[] = {{"-x", nullptr}, {"-t", "/TavoUpgrade.tar.gz/hda1.tgz"}};
  fs::create_directories("/TavoUpgrade.tar.gz");
  for (const Case &c : cases) {
    SCOPED_TRACE(c.volume);
    const std::string volume = std::string(kPackage) + "/" + c.volume;
    fs::create_directories(volume);
    WriteFile(std::string(kPackage) + "/hda1.tgz", "archive");
    EXPECT_EQ(Update({"-v", c.volume}).status, 0);
    std::string moved;
    EXPECT_TRUE(TryReadFile(volume + "/TavoUpgrade.tar.gz", &moved));
    EXPECT_EQ(moved, "archive");
    EXPECT_FALSE(FileExists(std::string(kPackage) + "/hda1.tgz"));
    if (c.elsewhere) {
      EXPECT_FALSE(FileExists(c.elsewhere));
    }
  }
}

}  // namespace

// The configuration migration after a flash write, on a simulated unit:
// which steps each migration flag runs, which failures fail the migration,
// the crontab clean-up, the MTU conversions and the saved writeable
// configuration with hostile volume paths. Every case calls
// UPDTUpdateConfig (or one of its steps) in this process.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "support/case_name.h"
#include "support/files.h"
#include "support/memory_limit.h"
#include "support/migration_state.h"
#include "support/unit.h"
#include "updater/migration.h"
#include "updater/operations.h"
#include "updater/state.h"

namespace {

using updater_test::ResetFlags;
using updater_test::SetVolume;

namespace fs = std::filesystem;
using tavo::testing::CaseName;
using tavo::testing::FileExists;
using tavo::testing::ReadFile;
using tavo::testing::WriteFile;
using Lines = std::vector<std::string>;

// Files that the flagged steps remove. Whatever the flags, kManutilConf and kPhpIni are expected
// to be gone after every run, and kCrontab is always expected to be filtered.
const char kRcAtalk[] = "/usr/tavo/etc/rc.atalk";
const char kPapdConf[] = "/usr/tavo/etc/papd.conf";
const char kProfile[] = "/etc/profile";
const char kJumboFrameRc[] = "/usr/tavo/etc/rc.d/S78JumboFrame.sh";
const char kManutilConf[] = "/usr/tavo/etc/manutil.conf";
const char kPhpIni[] = "/usr/tavo/etc/php.ini";
const char kEtcRc[] = "/etc/rc";
const char kFstab[] = "/etc/fstab";
const char kCrontab[] = "/etc/crontab";
const char kSettings[] = "/etc/tavoinfo.conf";
// The copy of the writeable configuration for the volume that SetUp selects; any other volume gets
// s@vedconfig directly below it.
const char kSaved[] = "/volume1/s@vedconfig";

const char kCrontabText[] =
    "# m h dom mon dow user command\n"
    "0 3 * * * root /usr/bin/vacuumdb -a -z\n"
    "*/5 * * * * root /usr/tavo/bin/checkmail\n"
    "0 0 * * * root /bin/rm -f /var/log/*.html\n";
const char kFilteredCrontab[] =
    "# m h dom mon dow user command\n"
    "*/5 * * * * root /usr/tavo/bin/checkmail\n";

// With an error_code, fs::remove reports no error for a missing path, so only a real failure, such
// as a non-empty directory, trips the assertion. Because the assertion sits in a helper, it ends
// only this call and not the calling test.
void RemoveIfThere(const char *path) {
  std::error_code ec;
  fs::remove(path, ec);
  ASSERT_FALSE(ec) << path << ": " << ec.message();
}

// Something unlink cannot remove: a directory that is not empty.
void MakeUnremovable(const char *path) {
  // The old file goes first so that create_directories can put a directory at the same path. The
  // "keep" entry makes that directory non-empty, and unlink on it fails with errno 21 (EISDIR),
  // the value the expected messages show.
  RemoveIfThere(path);
  fs::create_directories(fs::path(path) / "keep");
}

// One file in each source directory, so both globs of the copy command are exercised; both files
// land side by side in the saved directory.
void WriteWriteable() {
  WriteFile("/writeable/configs/network.conf", "eth0=dhcp\n");
  WriteFile("/writeable/logs/messages.0", "old log\n");
}

// Every file some step may remove or change, present.
void PopulateUnit() {
  // Each file holds its own path as content; only whether it still exists is checked.
  for (const char *path :
       {kRcAtalk, kPapdConf, kProfile, kJumboFrameRc, kManutilConf, kPhpIni, kEtcRc, kFstab})
    WriteFile(path, std::string(path) + "\n");
  WriteWriteable();
  // MTUValue 9000 against eth0_mtu 1500 makes both MTU steps visible: FixMTUValue turns 9000 into
  // 8000, and SetMTUValue moves the value over eth0_mtu.
  WriteFile(kSettings, "eth0_mtu=\"1500\"\nMTUValue=\"9000\"\n");
  WriteFile(kCrontab, kCrontabText);
}

// The migration's own messages: the system-log text from "updater" on,
// the source line number replaced by "N".
Lines MigrationMessages() {
  Lines messages;
  for (const std::string &line : tavo::testing::SyslogLines()) {
    // Lines from other programs are skipped; at + 2 skips ": " so that the text starts at
    // "updater".
    size_t at = line.find(": updater");
    if (at == std::string::npos) continue;
    std::string text = line.substr(at + 2);
    // Only a number that starts at index 9 or earlier is replaced, which is the line number right
    // after "updater:", "updater(" or "updater (". Later numbers such as errno=(21) stay. Example:
    // "updater:123(UPDTUpdateConfig) ..." has digits at 8 to 11 and becomes
    // "updater:N(UPDTUpdateConfig) ...". With no digit at all, digits is npos and the text is kept
    // unchanged.
    size_t digits = text.find_first_of("0123456789");
    size_t end = text.find_first_not_of("0123456789", digits);
    if (digits != std::string::npos && digits <= std::string_view("updater (").size())
      text.replace(digits, end - digits, "N");
    messages.push_back(text);
  }
  return messages;
}

// The value of key in the settings file, or nullopt without such a line.
std::optional<std::string> Setting(const char *key) {
  std::optional<std::string> value;
  // Each matching line overwrites the value from an earlier one, so the last matching line wins.
  for (const std::string &line : tavo::testing::SplitLines(ReadFile(kSettings))) {
    std::string head = std::string(key) + "=\"";
    // The head includes the opening quote, so an unquoted or empty value (MTUValue=4074,
    // MTUValue=) counts as no line. The last character, the closing quote, is cut off. Example:
    // MTUValue="9000" is 15 characters and the head is 10, so the value is substr(10, 4), which
    // gives "9000".
    if (line.rfind(head, 0) == 0) value = line.substr(head.size(), line.size() - head.size() - 1);
  }
  return value;
}

class UpdateConfigTest : public ::testing::Test {
 protected:
  // Each case starts from the flags that ResetFlags leaves and from /volume1 as the volume.
  void SetUp() override {
    ResetFlags();
    SetVolume("/volume1");
  }
};

// --- Each flag alone ---------------------------------------------------------

struct FlagCase {
  const char *name;
  // The migration flag this case sets, or nullptr to set none.
  int *flag;
  int value;
  // The expected return value of UPDTUpdateConfig.
  int result;
  Lines removed;  // of the files that only some flag removes
  bool saved;     // the writeable configuration reached the volume
  // The expected values of MTUValue and eth0_mtu in the settings file; nullopt means no such line
  // exists.
  std::optional<std::string> mtu_value, eth0_mtu;
  // The expected migration messages, in the form that MigrationMessages normalises them to.
  Lines messages;
};

void PrintTo(const FlagCase &c, std::ostream *os) { *os << c.name; }

class UpdateConfigFlagTest : public UpdateConfigTest, public ::testing::WithParamInterface<FlagCase> {};

TEST_P(UpdateConfigFlagTest, RunsItsOwnStepAndTheStepsThatAlwaysRun) {
  const FlagCase &c = GetParam();
  PopulateUnit();
  // The flag is set after PopulateUnit and before the run; everything else comes from SetUp.
  if (c.flag != nullptr) *c.flag = c.value;

  EXPECT_EQ(UPDTUpdateConfig(), c.result);

  Lines removed;
  // kManutilConf and kPhpIni are left out here because every run removes them, whatever the flag.
  // This list is walked in this order, so c.removed must follow it too, as ResetWriteable's
  // {kEtcRc, kFstab} does.
  for (const char *path : {kRcAtalk, kPapdConf, kProfile, kJumboFrameRc, kEtcRc, kFstab})
    if (!FileExists(path)) removed.push_back(path);
  EXPECT_EQ(removed, c.removed);
  EXPECT_FALSE(FileExists(kManutilConf));
  EXPECT_FALSE(FileExists(kPhpIni));
  // The crontab clean-up runs even with no flag set.
  EXPECT_EQ(ReadFile(kCrontab), kFilteredCrontab);
  // The copy happens only under fResetWriteable; the two file contents show that both source
  // directories reached the saved directory.
  EXPECT_EQ(FileExists(std::string(kSaved) + "/network.conf"), c.saved);
  if (c.saved) {
    EXPECT_EQ(ReadFile(std::string(kSaved) + "/network.conf"), "eth0=dhcp\n");
    EXPECT_EQ(ReadFile(std::string(kSaved) + "/messages.0"), "old log\n");
  }
  EXPECT_EQ(Setting("MTUValue"), c.mtu_value);
  EXPECT_EQ(Setting("eth0_mtu"), c.eth0_mtu);
  // None of the single-flag cases logs anything.
  EXPECT_EQ(MigrationMessages(), c.messages);
}

// AddFtpAccount leaves the same picture as None, because no change it makes is among what this
// test checks. FixMTUValue only converts MTUValue, while SetMTUValue moves its 9000 into eth0_mtu
// and drops the MTUValue line.
INSTANTIATE_TEST_SUITE_P(
    Flags, UpdateConfigFlagTest,
    ::testing::Values(
        FlagCase{"None", nullptr, 0, 0, {}, false, "9000", "1500", {}},
        FlagCase{"RemoveRcAtalk", &fRemoveRcAtalk, 1, 0, {kRcAtalk}, false, "9000", "1500", {}},
        FlagCase{"RemovePapdConf", &fRemovePapdConf, 1, 0, {kPapdConf}, false, "9000", "1500", {}},
        FlagCase{"AddFtpAccount", &fAddFtpAccount, 1, 0, {}, false, "9000", "1500", {}},
        FlagCase{"RemoveProfile", &fRemoveProfile, 1, 0, {kProfile}, false, "9000", "1500", {}},
        FlagCase{
            "RemoveJumboFrameRc", &fRemoveJumboFrameRc, 1, 0, {kJumboFrameRc}, false, "9000", "1500", {}},
        FlagCase{"ResetWriteable", &fResetWriteable, 1, 0, {kEtcRc, kFstab}, true, "9000", "1500", {}},
        FlagCase{"FixMTUValue", &fFixMTUValue, 1, 0, {}, false, "8000", "1500", {}},
        FlagCase{"SetMTUValue", &fSetMTUValue, 1, 0, {}, false, std::nullopt, "9000", {}},
        // A step runs only for a flag of exactly 1.
        FlagCase{"RemoveRcAtalkTwo", &fRemoveRcAtalk, 2, 0, {}, false, "9000", "1500", {}},
        FlagCase{"ResetWriteableMinusOne", &fResetWriteable, -1, 0, {}, false, "9000", "1500", {}}),
    CaseName<FlagCase>);

// --- Missing files and failed removals -------------------------------------

TEST_F(UpdateConfigTest, MissingFilesCountAsRemoved) {
  // Every file is removed, the crontab and the settings among them, while the writeable files stay
  // so that the copy still has something to save.
  for (const char *path : {kRcAtalk, kPapdConf, kProfile, kJumboFrameRc, kManutilConf, kPhpIni, kEtcRc,
                           kFstab, kCrontab, kSettings})
    RemoveIfThere(path);
  WriteWriteable();
  // Every flag except fAddFtpAccount is set to 1, so each removal finds its file missing.
  for (int *flag : {&fRemoveRcAtalk, &fRemovePapdConf, &fRemoveProfile, &fRemoveJumboFrameRc,
                    &fResetWriteable, &fFixMTUValue, &fSetMTUValue})
    *flag = 1;

  // A missing file is not a failure: the result is 0 and nothing is logged.
  EXPECT_EQ(UPDTUpdateConfig(), 0);
  EXPECT_EQ(MigrationMessages(), Lines{});
  // Nothing is created where nothing was: no empty crontab, no settings.
  EXPECT_FALSE(FileExists(kCrontab));
  EXPECT_FALSE(FileExists(kSettings));
  EXPECT_TRUE(FileExists(std::string(kSaved) + "/network.conf"));
}

struct RemovalFailure {
  const char *name;
  int *flag;
  // This path is made a non-empty directory so that its removal fails.
  const char *path;
  // The expected result: -1 for every step except php.ini.
  int result;
  // The only migration message expected, after normalisation.
  const char *message;
};

void PrintTo(const RemovalFailure &c, std::ostream *os) { *os << c.name; }

class UpdateConfigRemovalTest : public UpdateConfigTest,
                                public ::testing::WithParamInterface<RemovalFailure> {};

TEST_P(UpdateConfigRemovalTest, IsLoggedAndTheLaterStepsStillRun) {
  const RemovalFailure &c = GetParam();
  PopulateUnit();
  MakeUnremovable(c.path);
  // The manutil.conf and php.ini cases have no flag because those removals run on every pass.
  if (c.flag != nullptr) *c.flag = 1;
  // fFixMTUValue is set as well, so the MTU conversion shows that a step after the failed one
  // still ran.
  fFixMTUValue = 1;

  EXPECT_EQ(UPDTUpdateConfig(), c.result);
  EXPECT_EQ(MigrationMessages(), Lines{c.message});
  // When php.ini itself is the directory, it is expected to stay.
  if (std::string_view(c.path) != kPhpIni) {
    EXPECT_FALSE(FileExists(kPhpIni));
  }
  EXPECT_EQ(ReadFile(kCrontab), kFilteredCrontab);
  EXPECT_EQ(Setting("MTUValue"), "8000");
}

// The JumboFrameRc case expects the message to name the directory /usr/tavo/etc/rc.d rather than
// the file S78JumboFrame.sh. Failures for rc.atalk, papd.conf and manutil.conf are logged as
// "Failed to update [...]", and the others as "Failed to remove".
INSTANTIATE_TEST_SUITE_P(
    Steps, UpdateConfigRemovalTest,
    ::testing::Values(
        RemovalFailure{"RcAtalk", &fRemoveRcAtalk, kRcAtalk, -1,
                       "updater:N(UPDTUpdateConfig) Failed to update [/usr/tavo/etc/rc.atalk], "
                       "errno=(21)[Is a directory]"},
        RemovalFailure{"PapdConf", &fRemovePapdConf, kPapdConf, -1,
                       "updater:N(UPDTUpdateConfig) Failed to update [/usr/tavo/etc/papd.conf], "
                       "errno=(21)[Is a directory]"},
        RemovalFailure{
            "Profile", &fRemoveProfile, kProfile, -1,
            "updater:N(UPDTUpdateConfig) Failed to remove /etc/profile, errno=(21)[Is a directory]"},
        RemovalFailure{"JumboFrameRc", &fRemoveJumboFrameRc, kJumboFrameRc, -1,
                       "updater:N(UPDTUpdateConfig) Failed to remove /usr/tavo/etc/rc.d, "
                       "errno=(21)[Is a directory]"},
        RemovalFailure{"ManutilConf", nullptr, kManutilConf, -1,
                       "updater:N(UPDTUpdateConfig) Failed to update [/usr/tavo/etc/manutil.conf], "
                       "errno=(21)[Is a directory]"},
        RemovalFailure{"EtcRc", &fResetWriteable, kEtcRc, -1,
                       "updater:N(UPDTUpdateConfig) Failed to remove /etc/rc, errno=(21)[Is a directory]"},
        RemovalFailure{"Fstab", &fResetWriteable, kFstab, -1,
                       "updater:N(UPDTUpdateConfig) Failed to remove /etc/fstab, errno=(21)[Is a directory]"},
        // php.ini does not count for the result.
        RemovalFailure{"PhpIni", nullptr, kPhpIni, 0,
                       "updater:N(UPDTUpdateConfig) Failed to remove /usr/tavo/etc/php.ini, "
                       "errno=(21)[Is a directory]"}),
    CaseName<RemovalFailure>);

// --- Saving the writeable configuration ---------------------------------------

TEST_F(UpdateConfigTest, FailedCopyFailsTheMigrationButTheLaterStepsRun) {
  PopulateUnit();
  // With a regular file as the volume, mkdir -p fails below it, and then cp fails too.
  WriteFile("/volume1/plainfile", "not a directory\n");
  SetVolume("/volume1/plainfile");
  // These flags let the end state show that the steps after the failed copy still ran.
  fResetWriteable = fFixMTUValue = fSetMTUValue = 1;

  // A failed copy makes the result -1, unlike a failed crontab clean-up.
  EXPECT_EQ(UPDTUpdateConfig(), -1);

  Lines messages = MigrationMessages();
  ASSERT_EQ(messages.size(), 2u) << ::testing::PrintToString(messages);
  // rfind(prefix, 0) == 0 tests that the message starts with prefix; the errno value after the
  // prefix is not checked. The volume is single-quoted in both commands but the two globs are not,
  // so the shell still expands them.
  EXPECT_EQ(messages[0].rfind("updater:N(UPDTUpdateConfig) Failed to execute szCmd=[/bin/mkdir -p -- "
                              "'/volume1/plainfile/s@vedconfig'], errno=(",
                              0),
            0u)
      << messages[0];
  EXPECT_EQ(
      messages[1].rfind("updater:N(UPDTUpdateConfig) Failed to execute szCmd=[/bin/cp -a -- "
                        "/writeable/configs/* /writeable/logs/* '/volume1/plainfile/s@vedconfig'], errno=(",
                        0),
      0u)
      << messages[1];
  // ResetWriteable's removals still ran.
  EXPECT_FALSE(FileExists(kEtcRc));
  EXPECT_FALSE(FileExists(kPhpIni));
  EXPECT_EQ(ReadFile(kCrontab), kFilteredCrontab);
  // An eth0_mtu of 8000 shows that FixMTUValue ran before SetMTUValue: 9000 became 8000 and was
  // then moved over 1500, and the MTUValue line is gone.
  EXPECT_EQ(ReadFile(kSettings), "eth0_mtu=\"8000\"\n");
}

struct HostileVolume {
  const char *name;
  const char *volume;
  const char *saved_in;  // where the copy must land
};

void PrintTo(const HostileVolume &c, std::ostream *os) { *os << c.name; }

class UpdateConfigVolumeTest : public UpdateConfigTest,
                               public ::testing::WithParamInterface<HostileVolume> {};

TEST_P(UpdateConfigVolumeTest, IsOnlyEverAPath) {
  const HostileVolume &c = GetParam();
  WriteWriteable();
  // The working directory is /volume1, so a relative volume such as -m0777 resolves there, and
  // anything created relative to it would appear under /volume1.
  ASSERT_EQ(chdir("/volume1"), 0);
  SetVolume(c.volume);
  // PopulateUnit is not called, so only the writeable files exist and only the copy step has work
  // to do.
  fResetWriteable = 1;

  EXPECT_EQ(UPDTUpdateConfig(), 0);
  // /p, /q, /r and /s are the files the touch commands inside the volumes would create; none of
  // them may exist.
  for (const char *planted : {"/p", "/q", "/r", "/s", "/volume1/p", "/volume1/q"})
    EXPECT_FALSE(FileExists(planted)) << planted;
  EXPECT_EQ(ReadFile(std::string(c.saved_in) + "/network.conf"), "eth0=dhcp\n");
  EXPECT_EQ(ReadFile(std::string(c.saved_in) + "/messages.0"), "old log\n");
  // Every copy succeeds, so nothing is logged.
  EXPECT_EQ(MigrationMessages(), Lines{});
}

// Each volume holds single quotes, command substitution, backquotes, a double quote, line feeds,
// blanks or a glob. The expected location is the literal volume followed by /s@vedconfig, and the
// relative -m0777 lands below the working directory.
INSTANTIATE_TEST_SUITE_P(
    Volumes, UpdateConfigVolumeTest,
    ::testing::Values(HostileVolume{"QuotesAndSubstitution", "/v';touch /p;'$(touch /q)",
                                    "/v';touch /p;'$(touch /q)/s@vedconfig"},
                      HostileVolume{"BackquotesAndDoubleQuote", "/v`touch /r`;x\"y&",
                                    "/v`touch /r`;x\"y&/s@vedconfig"},
                      HostileVolume{"LineFeed", "/v\ntouch /s\n", "/v\ntouch /s\n/s@vedconfig"},
                      HostileVolume{"BlankAndGlob", "/volume1/a b*", "/volume1/a b*/s@vedconfig"},
                      // Without "--" mkdir and cp would take this for options.
                      HostileVolume{"LooksLikeAnOption", "-m0777", "/volume1/-m0777/s@vedconfig"}),
    CaseName<HostileVolume>);

// The command buffer holds 1024 bytes with the NUL: "/bin/mkdir -p -- '"
// and "/s@vedconfig'" add 31 bytes to the volume, the copy command more.
TEST_F(UpdateConfigTest, CommandsLongerThanTheBufferAreRefused) {
  WriteWriteable();
  // With 31 bytes added, a volume of 992 gives 1023 characters plus the NUL, exactly 1024 bytes,
  // while 993 needs 1025. The cp command is longer still and is refused at both lengths.
  for (size_t length : {992u, 993u}) {
    SCOPED_TRACE(length);
    // The loop adds "/dd" while three more characters fit, then single "d"s. Starting from the 8
    // characters of /volume1, 992 is reached with exactly 328 components, and 993 adds one "d" to
    // the last component.
    std::string volume = "/volume1";
    while (volume.size() < length) volume += volume.size() + 3 <= length ? "/dd" : "d";
    ASSERT_EQ(volume.size(), length);

    // SaveWriteableConfig is called on its own, without the rest of the migration. It fails at
    // both lengths because the copy command never fits.
    EXPECT_FALSE(updt::SaveWriteableConfig(volume));

    bool mkdir_fits = length == 992;
    // At 992 the mkdir command fits and runs, so the directory is created; at 993 it is refused
    // and logged.
    EXPECT_EQ(fs::is_directory(volume + "/s@vedconfig"), mkdir_fits);
    EXPECT_FALSE(FileExists(volume + "/s@vedconfig/network.conf"));
    std::string refused = "(UPDTUpdateConfig) Failed to execute szCmd=[/bin/cp -a -- ";
    EXPECT_TRUE(tavo::testing::SyslogHas(refused + "/writeable/configs/* /writeable/logs/* '" + volume));
    EXPECT_EQ(tavo::testing::SyslogHas("Failed to execute szCmd=[/bin/mkdir -p -- '" + volume), !mkdir_fits);
    // A refused command is logged with errno 7 (E2BIG), as the expected text shows.
    EXPECT_TRUE(tavo::testing::SyslogHas("errno=(7)[Argument list too long]"));
  }
}

// --- Crontab clean-up -----------------------------------------------------------

TEST_F(UpdateConfigTest, CrontabLosesExactlyTheTwoObsoleteJobs) {
  WriteFile(kCrontab,
            "# m h dom mon dow user command\n"
            "0 3 * * * root /usr/bin/vacuumdb -a -z\n"
            "*/5 * * * * root /usr/tavo/bin/checkmail\n"
            "0 0 * * * root /bin/rm -f /var/log/*.html\n"
            "0 0 * * * root /bin/rm -f /var/log/*.txt\n"
            "30 2 * * 0 root /bin/rm -f /var/log/x.html\n"
            "\n"
            "15 1 * * * admin   /usr/bin/vacuumdb photo >/dev/null 2>&1\n"
            "5 0 * * * root /bin/rm -f /var/log/*.html; /usr/tavo/bin/rotate\n"
            "10 4 * * * root /usr/tavo/bin/rotate",
            0640);
  // An owner and group other than root, together with mode 0640, check that the rewritten crontab
  // keeps all three.
  ASSERT_EQ(chown(kCrontab, 123, 45), 0) << std::strerror(errno);

  EXPECT_EQ(UPDTUpdateConfig(), 0);

  EXPECT_EQ(ReadFile(kCrontab),
            "# m h dom mon dow user command\n"
            "*/5 * * * * root /usr/tavo/bin/checkmail\n"
            "0 0 * * * root /bin/rm -f /var/log/*.txt\n"
            "30 2 * * 0 root /bin/rm -f /var/log/x.html\n"
            "\n"
            "10 4 * * * root /usr/tavo/bin/rotate\n");
  struct stat st;
  ASSERT_EQ(stat(kCrontab, &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(st.st_uid, 123u);
  EXPECT_EQ(st.st_gid, 45u);
  // No temporary file is left behind under either name.
  EXPECT_FALSE(FileExists("/etc/crontab.tmp"));
  EXPECT_FALSE(FileExists("/tmp/crontab_tmp"));
  EXPECT_EQ(MigrationMessages(), Lines{});
}

TEST_F(UpdateConfigTest, StaleCrontabTempIsReplacedNeverFollowed) {
  WriteFile(kCrontab, kCrontabText);
  WriteFile("/etc/victim", "untouched\n");
  // A symbolic link already sits at /etc/crontab.tmp and points at another file.
  ASSERT_EQ(symlink("/etc/victim", "/etc/crontab.tmp"), 0);

  EXPECT_EQ(UPDTUpdateConfig(), 0);

  EXPECT_EQ(ReadFile(kCrontab), kFilteredCrontab);
  // The link's target keeps its content, and the link itself is gone afterwards.
  EXPECT_EQ(ReadFile("/etc/victim"), "untouched\n");
  EXPECT_FALSE(fs::exists(fs::symlink_status("/etc/crontab.tmp")));
}

// A crontab with a line too long for the memory left cannot be read to its
// end: the clean-up fails and the crontab stays byte for byte as it was.
TEST_F(UpdateConfigTest, CrontabTooLargeForTheMemoryLeftIsLeftAsItWas) {
  // RunWithAddressLimit is not used under AddressSanitizer; kNoLimitUnderAsan gives the reason in
  // the skip message.
  if (tavo::testing::kAddressSanitizer) GTEST_SKIP() << tavo::testing::kNoLimitUnderAsan;
  // A single 32 MiB line, four times the 8 MiB limit below, sits between ordinary lines.
  const std::string text = std::string(kCrontabText) + "0 4 * * * root /usr/bin/vacuumdb " +
                           std::string(size_t{32} << 20, 'x') + "\n*/5 * * * * root /usr/tavo/bin/rotate\n";
  WriteFile(kCrontab, text);
  tavo::testing::LimitedOutcome outcome;
  ASSERT_TRUE(tavo::testing::RunWithAddressLimit(
      size_t{8} << 20,
      [] {
        // errno is read right after the call, before anything else can change it.
        tavo::testing::LimitedOutcome o;
        o.rc = static_cast<int>(updt::DropCrontabLines(kCrontab, "vacuumdb"));
        o.err = errno;
        return o;
      },
      &outcome));
  // The read fails with ENOMEM; the crontab is unchanged and no temporary file is left.
  EXPECT_EQ(outcome.rc, static_cast<int>(updt::CrontabResult::kReadFailed));
  EXPECT_EQ(outcome.err, ENOMEM);
  EXPECT_TRUE(ReadFile(kCrontab) == text) << "the crontab changed";
  EXPECT_FALSE(FileExists("/etc/crontab.tmp"));

  // With the memory to hold it, the same crontab loses its two vacuum jobs.
  EXPECT_EQ(updt::DropCrontabLines(kCrontab, "vacuumdb"), updt::CrontabResult::kDone);
  // Only "vacuumdb" is asked for here, so the *.html job stays, and the 32 MiB line goes along
  // with the other vacuumdb line.
  EXPECT_EQ(ReadFile(kCrontab),
            "# m h dom mon dow user command\n"
            "*/5 * * * * root /usr/tavo/bin/checkmail\n"
            "0 0 * * * root /bin/rm -f /var/log/*.html\n"
            "*/5 * * * * root /usr/tavo/bin/rotate\n");
}

struct CrontabFailure {
  const char *name;
  const char *unusable;  // made a non-empty directory
  Lines messages;
};

void PrintTo(const CrontabFailure &c, std::ostream *os) { *os << c.name; }

class UpdateConfigCrontabTest : public UpdateConfigTest,
                                public ::testing::WithParamInterface<CrontabFailure> {};

TEST_P(UpdateConfigCrontabTest, IsLoggedButDoesNotFailTheMigration) {
  const CrontabFailure &c = GetParam();
  PopulateUnit();
  MakeUnremovable(c.unusable);
  // fSetMTUValue is set so that the MTU move shows the migration went on after the crontab
  // failure.
  fSetMTUValue = 1;

  // A crontab failure is only logged: the result stays 0.
  EXPECT_EQ(UPDTUpdateConfig(), 0);
  EXPECT_EQ(MigrationMessages(), c.messages);
  // When the crontab itself is the directory, it cannot be read back.
  if (std::string_view(c.unusable) != kCrontab) {
    EXPECT_EQ(ReadFile(kCrontab), kCrontabText);
  }
  EXPECT_EQ(Setting("eth0_mtu"), "9000");
}

// Both patterns are logged. When the crontab cannot be read, the second message shows a backslash
// before the *; when the temporary file cannot be replaced, it does not.
INSTANTIATE_TEST_SUITE_P(
    Crontab, UpdateConfigCrontabTest,
    ::testing::Values(
        CrontabFailure{"Unreadable",
                       kCrontab,
                       {"updater(N) Failed to remove vacuumdb from crontab.",
                        "updater(N) Failed to remove \"rm -f /var/log/\\*.html\" from crontab."}},
        CrontabFailure{"CannotBeReplaced",
                       "/etc/crontab.tmp",
                       {"updater(N) Failed to remove vacuumdb from crontab.",
                        "updater(N) Failed to remove \"rm -f /var/log/*.html\" from crontab."}}),
    CaseName<CrontabFailure>);

// --- MTU conversions --------------------------------------------------------------

struct MTUCase {
  const char *name;
  std::string settings;
  // The values for fFixMTUValue and fSetMTUValue; false and true become 0 and 1.
  bool fix, set;
  std::string expected;
};

void PrintTo(const MTUCase &c, std::ostream *os) { *os << c.name; }

class UpdateConfigMTUTest : public UpdateConfigTest, public ::testing::WithParamInterface<MTUCase> {};

TEST_P(UpdateConfigMTUTest, ConvertsAndMovesTheOldSetting) {
  const MTUCase &c = GetParam();
  WriteFile(kSettings, c.settings);
  fFixMTUValue = c.fix;
  fSetMTUValue = c.set;

  EXPECT_EQ(UPDTUpdateConfig(), 0);
  EXPECT_EQ(ReadFile(kSettings), c.expected);
  EXPECT_EQ(MigrationMessages(), Lines{});
}

// A settings file with "eth0_mtu" and, unless null, "MTUValue" among other
// keys.
std::string Settings(const char *eth0_mtu, const char *mtu_value) {
  // The lines before and after the MTU keys let each case check that other keys are kept.
  std::string text = std::string("defaultfs=\"ext3\"\neth0_mtu=\"") + eth0_mtu + "\"\n";
  if (mtu_value != nullptr) text += std::string("MTUValue=\"") + mtu_value + "\"\n";
  return text + "supportMTU=\"yes\"\n";
}

// Fix turns 9000 into 8000 and 4074 into 4000, leaves 1500 and 8000 alone, and writes an unquoted
// value back quoted. Move writes MTUValue's value, converted or not, into eth0_mtu and drops every
// MTUValue line, taking the first when there are two. An empty MTUValue line is dropped without
// touching eth0_mtu, and with no MTUValue line nothing changes.
INSTANTIATE_TEST_SUITE_P(
    Values, UpdateConfigMTUTest,
    ::testing::Values(
        MTUCase{"Fix9000AndMove", Settings("1500", "9000"), true, true, Settings("8000", nullptr)},
        MTUCase{"Fix4074AndMove", Settings("1500", "4074"), true, true, Settings("4000", nullptr)},
        MTUCase{"Fix9000", Settings("1500", "9000"), true, false, Settings("1500", "8000")},
        MTUCase{"Fix4074", Settings("1500", "4074"), true, false, Settings("1500", "4000")},
        MTUCase{"Fix1500Stays", Settings("1500", "1500"), true, false, Settings("1500", "1500")},
        MTUCase{"Fix8000Stays", Settings("1500", "8000"), true, false, Settings("1500", "8000")},
        MTUCase{"FixUnquoted", "MTUValue=4074\n", true, false, "MTUValue=\"4000\"\n"},
        MTUCase{"Move9000Unconverted", Settings("1500", "9000"), false, true, Settings("9000", nullptr)},
        MTUCase{"Move4074Unconverted", Settings("1500", "4074"), false, true, Settings("4074", nullptr)},
        MTUCase{"Move1500", Settings("9000", "1500"), false, true, Settings("1500", nullptr)},
        MTUCase{"MoveWithoutEth0Line", "defaultfs=\"ext3\"\nMTUValue=\"9000\"\n", false, true,
                "defaultfs=\"ext3\"\neth0_mtu=\"9000\"\n"},
        MTUCase{"MoveFirstOfTwoDropsBoth", "MTUValue=\"9000\"\neth0_mtu=\"1500\"\nMTUValue=\"4074\"\n", false,
                true, "eth0_mtu=\"9000\"\n"},
        MTUCase{"NoMTUValue", Settings("1500", nullptr), true, true, Settings("1500", nullptr)},
        MTUCase{"EmptyMTUValueLineDropped", "eth0_mtu=\"1500\"\nMTUValue=\n", false, true,
                "eth0_mtu=\"1500\"\n"}),
    CaseName<MTUCase>);

// When "eth0_mtu" cannot be written the old key is kept, not dropped with
// the value: here the settings' file system has room for a rewrite that
// drops a line but not for one that adds a line.
TEST_F(UpdateConfigTest, MTUValueIsKeptWhenEth0CannotBeStored) {
  const long page = sysconf(_SC_PAGESIZE);
  // A tmpfs of three pages is mounted over /etc so that the file system can be filled exactly.
  ASSERT_EQ(mount("tmpfs", "/etc", "tmpfs", 0, ("size=" + std::to_string(3 * page)).c_str()), 0)
      << std::strerror(errno);
  // Just under a page: 8 bytes short, while "eth0_mtu" takes 16.
  const size_t size = static_cast<size_t>(page) - 8;
  // Comment lines of 64 bytes are appended while more fit.
  std::string settings = "MTUValue=\"9000\"\n";
  while (settings.size() + 64 < size) settings += "#" + std::string(62, 'x') + "\n";
  // One padded line brings the file to exactly size: with 4096-byte pages, 4088 bytes.
  settings += "#" + std::string(size - settings.size() - 2, 'x') + "\n";
  WriteFile(kSettings, settings);  // one page; with "eth0_mtu" two
  // A full page of filler; together with the settings' page, this leaves one of the three pages
  // free. Adding the 16-byte eth0_mtu line would make the file 4104 bytes, which is two pages.
  WriteFile("/etc/filler", std::string(static_cast<size_t>(page), 'f'));
  fSetMTUValue = 1;

  // The failure is logged but not returned.
  EXPECT_EQ(UPDTUpdateConfig(), 0);

  // The settings are byte for byte as before, with MTUValue still in them.
  EXPECT_EQ(ReadFile(kSettings), settings);
  EXPECT_EQ(MigrationMessages(), Lines{"updater(N) Failed to update MTUValue in /etc/tavoinfo.conf."});

  // With room again, the same run moves it.
  fs::remove("/etc/filler");
  // With the filler's page freed, the rerun moves the value.
  EXPECT_EQ(UPDTUpdateConfig(), 0);
  EXPECT_EQ(Setting("MTUValue"), std::nullopt);
  EXPECT_EQ(Setting("eth0_mtu"), "9000");
  // /etc is unmounted so that later tests see the unit's own /etc again.
  ASSERT_EQ(umount("/etc"), 0) << std::strerror(errno);
}

}  // namespace

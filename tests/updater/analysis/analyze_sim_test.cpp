// Package analysis on a simulated unit: which packages are accepted, what
// is logged, which migration flags the old build sets, and the checks of
// the writeable partition. Most cases call ErrUPDTIAnalyze in this process;
// a few run the real updater end to end.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "support/files.h"
#include "support/migration_state.h"
#include "support/unit.h"
#include "updater/operations.h"
#include "updater/state.h"
#include "updater/status.h"

namespace {

using updater_test::ResetFlags;

namespace fs = std::filesystem;
using tavo::testing::FileExists;
using tavo::testing::ReadFile;
using tavo::testing::SplitLines;
using tavo::testing::TryReadFile;
using tavo::testing::WriteFile;
using Lines = std::vector<std::string>;

// The package directory. SetUp copies it into gszUpdateDir so the in-process analysis reads the
// package from here, and the end-to-end cases copy the updater binary into it.
const char kPackageDir[] = "/volume1/upd@te";
const char kPackageVersion[] = "/volume1/upd@te/VERSION";
const char kSettings[] = "/etc/tavoinfo.conf";
const char kFactorySettings[] = "/etc.defaults/tavoinfo.conf";
const char kK53g[] = "tavonix_powerpc_k53g+_1hd";   // also of the oldest generation
const char kPelmark[] = "pelmark_powerpc_1hd";      // oldest generation
const char kNewer[] = "tavonix_powerpc_k53g+_2hd";  // a later model
// Tag that marks the whole-system analysis' own lines in the system log. AnalysisMessages keeps
// only lines carrying it, so lines from other parts of the updater never enter the comparisons.
const char kFunction[] = "ErrUPDTIAnalyze_WholeSystem";
// The product is computed in int (1048576 fits) and then widened. Keeping the constant unsigned
// long long makes 4 * kMiB - free_bytes in LeaveFree a 64-bit subtraction.
const unsigned long long kMiB = 1024 * 1024;

// "M.m.P.B" as the four keys of a VERSION file.
std::string VersionKeys(const std::string &version) {
  // Dot-separated fields map to these keys in this order.
  static const char *const kKeys[] = {"majorversion", "minorversion", "buildphase", "buildnumber"};
  std::string text;
  size_t pos = 0;
  for (const char *key : kKeys) {
    // Trace for "2.0.beta1.600": the dot at 1 gives "2", the dot at 3 gives "0", the dot at 9
    // gives "beta1". The last find returns npos, so substr(10, npos - 10) takes the rest, "600".
    size_t dot = version.find('.', pos);
    text += std::string(key) + "=\"" + version.substr(pos, dot - pos) + "\"\n";
    // Once no dot is left, pos jumps to the end, so any remaining keys get empty values rather
    // than a throw. substr at size() returns "".
    pos = dot == std::string::npos ? version.size() : dot + 1;
  }
  return text;
}

// Describes the running unit: its model under "unique" in the factory settings, and its version in
// the factory VERSION file. The factory settings are overwritten whole, so a "defaultfs" written
// there by an earlier test is gone.
void WriteRunning(const std::string &version, const std::string &unique) {
  WriteFile(kFactorySettings, "unique=\"" + unique + "\"\nsupportMTU=\"yes\"\n");
  WriteFile("/etc.defaults/VERSION", VersionKeys(version));
}

// The package's VERSION file carries both the model and the four version keys, the model line
// first.
void WritePackage(const std::string &version, const std::string &unique) {
  WriteFile(kPackageVersion, "unique=\"" + unique + "\"\n" + VersionKeys(version));
}

// Flags that left their start value: "name" for a flag set to 1, else
// "name=value".
Lines ChangedFlags() {
  // value is a snapshot of the global taken when the table is built, so ChangedFlags must be
  // called after ErrUPDTIAnalyze. start is the value expected right after ResetFlags;
  // fDriverBuffer is the only one that starts at 1.
  struct Flag {
    const char *name;
    int value, start;
  } flags[] = {
      {"fRemoveRcAtalk", fRemoveRcAtalk, 0},
      {"fRemovePapdConf", fRemovePapdConf, 0},
      {"fAddFtpAccount", fAddFtpAccount, 0},
      {"fRemoveProfile", fRemoveProfile, 0},
      {"fRemoveJumboFrameRc", fRemoveJumboFrameRc, 0},
      {"fResetWriteable", fResetWriteable, 0},
      {"fRecoverFISDir", fRecoverFISDir, 0},
      {"fFixMTUValue", fFixMTUValue, 0},
      {"fDriverBuffer", fDriverBuffer, 1},
      {"fUpdateFTPPortRange", fUpdateFTPPortRange, 0},
      {"nPgsqlPhotoUpgrade", nPgsqlPhotoUpgrade, 0},
      {"fDropMediaserverDb", fDropMediaserverDb, 0},
      {"fUpdateRsyncdConf", fUpdateRsyncdConf, 0},
      {"fPgsqlDumpReindex", fPgsqlDumpReindex, 0},
      {"fSetMTUValue", fSetMTUValue, 0},
      {"fCheckRsyncdSecrets", fCheckRsyncdSecrets, 0},
      {"fCheckSmmspGroup", fCheckSmmspGroup, 0},
  };
  Lines changed;
  for (const Flag &f : flags) {
    // Result order follows the table, so every expected flag list in this file is written in table
    // order.
    if (f.value == f.start) continue;
    // Example: fDriverBuffer going from 1 to 0 prints "fDriverBuffer=0", and nPgsqlPhotoUpgrade
    // set to 3 prints "nPgsqlPhotoUpgrade=3". A flag going from 0 to 1 prints its bare name.
    changed.push_back(f.value == 1 && f.start == 0 ? f.name
                                                   : std::string(f.name) + "=" + std::to_string(f.value));
  }
  return changed;
}

// Messages of the update log, without their time stamps.
Lines UpdateLog() {
  std::string text;
  Lines messages;
  // An absent log reads as no messages, which is what every refused case expects, because SetUp
  // deletes the log.
  if (!TryReadFile(UPDT_LOG_FILE, &text)) return messages;
  // Drops everything up to and including the first tab. A line without a tab keeps all its text,
  // since npos + 1 wraps to 0.
  for (const std::string &l : SplitLines(text)) messages.push_back(l.substr(l.find('\t') + 1));
  return messages;
}

// An accepted whole-system run is expected to leave exactly this one line in the update log.
Lines UpgradeLine(const std::string &from, const std::string &to) {
  return {"Upgrade from version " + from + " to version " + to};
}

// The analysis' own system-log messages: the text after
// "ErrUPDTIAnalyze_WholeSystem(<line>): " or
// "updater:<line>(ErrUPDTIAnalyze_WholeSystem): ".
Lines AnalysisMessages() {
  Lines messages;
  for (const std::string &line : tavo::testing::SyslogLines()) {
    // First form: the tag directly followed by "(". Its "): " is searched from the tag on.
    size_t at = line.find(std::string(kFunction) + "(");
    size_t end = std::string::npos;
    if (at != std::string::npos) {
      end = line.find("): ", at);
    } else if ((at = line.find("updater:")) != std::string::npos) {
      end = line.find(std::string("(") + kFunction + "): ", at);
      // end points at the "(" before the tag; moving it by the tag's length plus one lands on the
      // ")". That makes both forms share the +3 below, which skips "): ".
      if (end != std::string::npos) end += std::string_view(kFunction).size() + 1;
    }
    // Lines matching neither form are dropped.
    if (end != std::string::npos) messages.push_back(line.substr(end + 3));
  }
  return messages;
}

// Rows print as their names, in test names and failure messages alike.
template <class Case>
std::string CaseName(const ::testing::TestParamInfo<Case> &param) {
  // The row's name becomes the test-name suffix, so every name is kept to letters, digits and
  // underscores as gtest requires.
  return param.param.name;
}

class AnalysisTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp keeps the test body from running, so nothing touches the real
    // system outside a simulated unit.
    ASSERT_NE(std::getenv("TAVO_IN_UNIT"), nullptr) << "runs only in a simulated unit";
    fs::create_directories(kPackageDir);
    // snprintf truncates to the global's size and always terminates it.
    std::snprintf(gszUpdateDir, sizeof gszUpdateDir, "%s", kPackageDir);
    // Junior off, flags at their start values and no update log, so each test starts from the same
    // state. The system log is not cleared, which is why several tests count its lines first.
    gfJunior = 0;
    ResetFlags();
    fs::remove(UPDT_LOG_FILE);
  }
};

// ---------------------------------------------------------------------------
// Version, model and flags, one fresh unit per row.

struct RuleCase {
  // Row fields: running goes to the factory VERSION, package to the package VERSION; old_unique
  // and new_unique are the two models. junior goes to gfJunior, and result is the expected return
  // of ErrUPDTIAnalyze.
  const char *name;
  const char *running, *package;  // "major.minor.phase.build"
  const char *old_unique, *new_unique;
  int junior;
  int result;
  Lines messages;  // logged by the analysis
  Lines flags;     // ChangedFlags() afterwards
};

// gtest prints a row through this overload, so failure messages show the row's name instead of raw
// bytes.
void PrintTo(const RuleCase &c, std::ostream *os) { *os << c.name; }

// Expected flag lists shared by several rows, each already in ChangedFlags order.
const Lines kCrossMajorFlags = {"fRemoveRcAtalk", "fRemovePapdConf", "fAddFtpAccount", "fRemoveProfile",
                                "fRemoveJumboFrameRc"};
const Lines kDevPhaseFlags = {"fRemoveRcAtalk", "fRemovePapdConf", "fAddFtpAccount", "fFixMTUValue",
                              "fDriverBuffer=0"};
const Lines kBuild284Flags = {
    "fRecoverFISDir",    "fFixMTUValue",      "fDriverBuffer=0", "fUpdateFTPPortRange", "fDropMediaserverDb",
    "fUpdateRsyncdConf", "fPgsqlDumpReindex", "fSetMTUValue",    "fCheckRsyncdSecrets", "fCheckSmmspGroup"};

// Takes the list by value and removes every equal entry from the copy, leaving the shared constant
// as it was.
Lines Without(Lines flags, const std::string &name) {
  std::erase(flags, name);
  return flags;
}

// The rows show several rules. Only result 0 writes the upgrade line. A same or lower build in the
// same phase is refused with 10, and another model with 12, while letter case of the model does
// not matter. A running model of "ZoV_box" crossing from major 1 to 2 also sets fResetWriteable.
const RuleCase kRuleCases[] = {
    {"HigherBuildSamePhase", "2.0.3.600", "2.0.3.601", kK53g, kK53g, 0, 0, {}, {}},
    {"CrossMajorOnZovUnitSkipsVersionAndEarlyModelCheck",
     "1.5.7.40",
     "2.0.1.3",
     "ZoV_box",
     kPelmark,
     0,
     0,
     {"Skip OS build version checking..."},
     {"fRemoveRcAtalk", "fRemovePapdConf", "fAddFtpAccount", "fRemoveProfile", "fRemoveJumboFrameRc",
      "fResetWriteable"}},
    {"CrossMajorAfterBuild42ChecksTheModel",
     "1.0.3.43",
     "2.0.3.601",
     "zov_a",
     "zov_b",
     0,
     12,
     {"Skip OS build version checking...", "szOrgCompany = [zov_a], szNewCompany=[zov_b]"},
     {}},
    {"CrossMajorSameModelAnyCase",
     "1.0.3.43",
     "2.0.3.1",
     "zov_box",
     "ZOV_BOX",
     0,
     0,
     {"Skip OS build version checking..."},
     kCrossMajorFlags},
    {"ZovUnitMajor1To3",
     "1.0.3.600",
     "3.0.3.601",
     "zov_box",
     "zov_box",
     0,
     13,
     {"orgMajorVersion=1, newMajorVersion=3"},
     {}},
    {"OtherUnitMajor1To2",
     "1.0.3.600",
     "2.0.3.601",
     kK53g,
     kK53g,
     0,
     13,
     {"orgMajorVersion=1, newMajorVersion=2"},
     {}},
    {"Major2To3",
     "2.0.3.600",
     "3.0.3.601",
     kK53g,
     kK53g,
     0,
     13,
     {"orgMajorVersion=2, newMajorVersion=3"},
     {}},
    {"OtherMinor", "2.0.3.600", "2.1.3.601", kK53g, kK53g, 0, 10, {"orgMinor=0, newMinor=1"}, {}},
    {"HigherPhaseWithLowerBuild",
     "2.0.2.600",
     "2.0.3.500",
     kK53g,
     kK53g,
     0,
     0,
     {},
     {"fRemovePapdConf", "fAddFtpAccount", "fFixMTUValue", "fDriverBuffer=0"}},
    {"LowerPhaseSilently", "2.0.3.600", "2.0.2.601", kK53g, kK53g, 0, 10, {}, {}},
    {"SameBuild",
     "2.0.3.600",
     "2.0.3.600",
     kK53g,
     kK53g,
     0,
     10,
     {"orgBuildNumber = 600, newBuildNumber=600"},
     {}},
    {"LowerBuild",
     "2.0.3.600",
     "2.0.3.599",
     kK53g,
     kK53g,
     0,
     10,
     {"orgBuildNumber = 600, newBuildNumber=599"},
     {}},
    {"Beta1ToBeta2", "2.0.beta1.600", "2.0.beta2.601", kK53g, kK53g, 0, 0, {}, kDevPhaseFlags},
    {"Beta2ToBeta1",
     "2.0.beta2.600",
     "2.0.beta1.601",
     kK53g,
     kK53g,
     0,
     10,
     {"orgSubLvl = 2, newSubLvl=1"},
     {}},
    {"SameLevelAnyCaseComparesBuilds",
     "2.0.beta1.600",
     "2.0.BETA1.600",
     kK53g,
     kK53g,
     0,
     10,
     {"orgBuildNumber = 600, newBuildNumber=600"},
     {}},
    {"Rc1ToAlpha1", "2.0.rc1.600", "2.0.alpha1.601", kK53g, kK53g, 0, 10, {"orgDevLvl = 3, newDevLvl=1"}, {}},
    {"FinalToBeta",
     "2.0.final.600",
     "2.0.beta1.601",
     kK53g,
     kK53g,
     0,
     10,
     {"orgDevLvl = 0, newDevLvl=2"},
     {}},
    {"BetaToFinal",
     "2.0.beta1.600",
     "2.0.final.601",
     kK53g,
     kK53g,
     0,
     10,
     {"orgDevLvl = 2, newDevLvl=0"},
     {}},
    {"HigherLevelWithLowerBuildGoesThroughFlagsAndLog",
     "2.0.alpha3.600",
     "2.0.beta1.500",
     kK53g,
     kK53g,
     0,
     0,
     {},
     kDevPhaseFlags},
    {"HigherLevelOfAnotherModelIsRefused",
     "2.0.alpha1.600",
     "2.0.rc1.601",
     kK53g,
     kPelmark,
     0,
     12,
     {"szOrgCompany = [tavonix_powerpc_k53g+_1hd], szNewCompany=[pelmark_powerpc_1hd]"},
     {}},
    {"LevelToNumberedPhase", "2.0.alpha2.600", "2.0.1.400", kK53g, kK53g, 0, 0, {}, kDevPhaseFlags},
    {"OtherModel",
     "2.0.3.600",
     "2.0.3.601",
     kK53g,
     kPelmark,
     0,
     12,
     {"szOrgCompany = [tavonix_powerpc_k53g+_1hd], szNewCompany=[pelmark_powerpc_1hd]"},
     {}},
    {"ModelInOtherLetterCase", "2.0.3.600", "2.0.3.601", kK53g, "TAVONIX_POWERPC_K53G+_1HD", 0, 0, {}, {}},
    {"EmptyModels", "2.0.3.600", "2.0.3.601", "", "", 0, 12, {"szOrgCompany = [], szNewCompany=[]"}, {}},
    {"ModelTooLongReadsAsEmpty",
     "2.0.3.600",
     "2.0.3.601",
     kK53g,
     "tavonix_powerpc_k53g+_1hd_extra_33",
     0,
     12,
     {"szOrgCompany = [tavonix_powerpc_k53g+_1hd], szNewCompany=[]"},
     {}},
    {"Build284OnJuniorK53gRecoversFisDir", "2.0.3.284", "2.0.3.601", kK53g, kK53g, 1, 0, {}, kBuild284Flags},
    {"Build284NotJunior",
     "2.0.3.284",
     "2.0.3.601",
     kK53g,
     kK53g,
     0,
     0,
     {},
     Without(kBuild284Flags, "fRecoverFISDir")},
    {"Build284JuniorOtherModel",
     "2.0.3.284",
     "2.0.3.601",
     kPelmark,
     kPelmark,
     1,
     0,
     {},
     Without(kBuild284Flags, "fRecoverFISDir")},
    {"Build261OldestGenerationResetsWriteable",
     "2.0.3.261",
     "2.0.3.601",
     kK53g,
     kK53g,
     0,
     0,
     {},
     {"fResetWriteable", "fFixMTUValue", "fDriverBuffer=0", "fUpdateFTPPortRange", "fDropMediaserverDb",
      "fUpdateRsyncdConf", "fPgsqlDumpReindex", "fSetMTUValue", "fCheckRsyncdSecrets", "fCheckSmmspGroup"}},
    {"Build261LaterModel",
     "2.0.3.261",
     "2.0.3.601",
     kNewer,
     kNewer,
     0,
     0,
     {},
     {"fFixMTUValue", "fDriverBuffer=0", "fUpdateFTPPortRange", "fDropMediaserverDb", "fUpdateRsyncdConf",
      "fPgsqlDumpReindex", "fSetMTUValue", "fCheckRsyncdSecrets", "fCheckSmmspGroup"}},
    {"Minor1NeedsNoMigration", "2.1.3.100", "2.1.3.101", kK53g, kK53g, 0, 0, {}, {}},
};

// Combines AnalysisTest's SetUp with one RuleCase per instantiated test.
class Rules : public AnalysisTest, public ::testing::WithParamInterface<RuleCase> {};

TEST_P(Rules, ResultMessageFlagsAndUpdateLog) {
  const RuleCase &c = GetParam();
  // Files are written after SetUp has reset state.
  WriteRunning(c.running, c.old_unique);
  WritePackage(c.package, c.new_unique);
  // gfJunior is set last because SetUp has just cleared it.
  gfJunior = c.junior;

  EXPECT_EQ(ErrUPDTIAnalyze(), c.result);
  EXPECT_EQ(AnalysisMessages(), c.messages);
  EXPECT_EQ(ChangedFlags(), c.flags);
  // Refused rows must leave no update log at all, since SetUp removed any earlier one.
  EXPECT_EQ(UpdateLog(), c.result == 0 ? UpgradeLine(c.running, c.package) : Lines{});
  // The unit's settings ("defaultfs" is set) are left as they were.
  EXPECT_EQ(ReadFile(kSettings), "eth0_mtu=\"1500\"\ndefaultfs=\"ext3\"\n");
}

// Tests are named "Analysis/Rules.ResultMessageFlagsAndUpdateLog/<row name>".
INSTANTIATE_TEST_SUITE_P(Analysis, Rules, ::testing::ValuesIn(kRuleCases), CaseName<RuleCase>);

// Every threshold of the migration flags, from both sides, in one unit:
// the flags are reset between rows.
TEST_F(AnalysisTest, MigrationFlagThresholds) {
  // The tail of flags shared by the rows from build 401 to 483. The later rows drop them one group
  // at a time.
  const Lines late = {"fDropMediaserverDb", "fUpdateRsyncdConf",   "fPgsqlDumpReindex",
                      "fSetMTUValue",       "fCheckRsyncdSecrets", "fCheckSmmspGroup"};
  // Appends tail after a copy of head. The heads name flags earlier in the table than their tails,
  // so the result stays in ChangedFlags order.
  auto with = [](Lines head, const Lines &tail) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
  };
  const Lines from351 = with({"fUpdateFTPPortRange"}, late);
  const Lines from252 = with({"fFixMTUValue", "fDriverBuffer=0"}, from351);
  const Lines from230 = with({"fRemoveProfile", "fRemoveJumboFrameRc"}, from252);
  struct Row {
    const char *running;
    Lines flags;
  } rows[] = {
      {"2.0.0.900",
       {"fRemoveRcAtalk", "fRemovePapdConf", "fAddFtpAccount", "fFixMTUValue", "fDriverBuffer=0"}},
      {"2.0.2.900", {"fRemovePapdConf", "fAddFtpAccount", "fFixMTUValue", "fDriverBuffer=0"}},
      {"2.0.1.107", with({"fRemoveRcAtalk", "fRemovePapdConf", "fAddFtpAccount"}, from230)},
      {"2.0.1.108", with({"fRemovePapdConf", "fAddFtpAccount"}, from230)},
      {"2.0.3.210", with({"fRemovePapdConf", "fAddFtpAccount"}, from230)},
      {"2.0.3.211", with({"fAddFtpAccount"}, from230)},
      {"2.0.3.229", with({"fAddFtpAccount"}, from230)},
      {"2.0.3.230", from230},
      {"2.0.3.250", from230},
      {"2.0.3.251", with({"fRemoveJumboFrameRc"}, from252)},
      {"2.0.3.252", from252},
      {"2.0.3.308", from252},
      {"2.0.3.309", with({"fDriverBuffer=0"}, from351)},
      {"2.0.3.350", with({"fDriverBuffer=0"}, from351)},
      {"2.0.3.351", from351},
      {"2.0.3.400", from351},
      {"2.0.3.401", with({"fUpdateFTPPortRange", "nPgsqlPhotoUpgrade=3"}, late)},
      {"2.0.3.421", with({"fUpdateFTPPortRange", "nPgsqlPhotoUpgrade=3"}, late)},
      {"2.0.3.422", with({"nPgsqlPhotoUpgrade=3"}, late)},
      {"2.0.3.424", with({"nPgsqlPhotoUpgrade=3"}, late)},
      {"2.0.3.425", with({"nPgsqlPhotoUpgrade=2"}, late)},
      {"2.0.3.481", with({"nPgsqlPhotoUpgrade=2"}, late)},
      {"2.0.3.482", late},
      {"2.0.3.483", late},
      {"2.0.3.484", Without(late, "fUpdateRsyncdConf")},
      {"2.0.3.537", Without(late, "fUpdateRsyncdConf")},
      {"2.0.3.538", {"fDropMediaserverDb", "fSetMTUValue", "fCheckRsyncdSecrets", "fCheckSmmspGroup"}},
      {"2.0.3.547", {"fDropMediaserverDb", "fSetMTUValue", "fCheckRsyncdSecrets", "fCheckSmmspGroup"}},
      {"2.0.3.548", {"fCheckRsyncdSecrets", "fCheckSmmspGroup"}},
      {"2.0.3.552", {"fCheckRsyncdSecrets", "fCheckSmmspGroup"}},
      {"2.0.3.553", {"fCheckSmmspGroup"}},
      {"2.0.3.555", {"fCheckSmmspGroup"}},
      {"2.0.3.556", {}},
  };
  // Written once for all rows: the same model as every running row, and build 901 above every
  // running build. Every row is therefore accepted and only the flags differ.
  WritePackage("2.0.3.901", kNewer);
  for (const Row &row : rows) {
    // Failures inside the loop are reported with the running version of their row.
    SCOPED_TRACE(row.running);
    // Each row starts from the start values, so the expected list is exactly what this row's
    // analysis set.
    ResetFlags();
    WriteRunning(row.running, kNewer);
    EXPECT_EQ(ErrUPDTIAnalyze(), 0);
    EXPECT_EQ(ChangedFlags(), row.flags);
  }
}

// ---------------------------------------------------------------------------
// Files the analysis reads, in the order it reads them.

struct ReadCase {
  // Field semantics: a null text means the file is removed before the run. A message of "" means
  // no analysis message is expected.
  const char *name;
  const char *factory_settings;  // null: file absent
  const char *factory_version;
  const char *package_version;  // null: file absent
  int result;
  const char *message;  // "" for none
};

void PrintTo(const ReadCase &c, std::ostream *os) { *os << c.name; }

// Values here are unquoted while WriteRunning quotes them. Rows built on both forms are accepted,
// so both are read.
const char kGoodFactorySettings[] = "unique=\"tavonix_powerpc_k53g+_1hd\"\n";
const char kGoodFactoryVersion[] = "majorversion=2\nminorversion=0\nbuildphase=3\nbuildnumber=600\n";
const char kGoodPackage[] =
    "unique=\"tavonix_powerpc_k53g+_1hd\"\nmajorversion=2\nminorversion=0\nbuildphase=3\nbuildnumber=601\n";

// The results give the read order. A missing package VERSION yields 7 even when both running files
// are absent, and a missing running model yields 8 before the running version is looked at. "x600"
// and the five-character "00002" both end in the "== 0" refusal.
const ReadCase kReadCases[] = {
    {"PackageVersionMissingComesFirst", nullptr, nullptr, nullptr, 7, "the file [/volume1/upd@te/VERSION]"},
    {"PackageVersionEmpty", kGoodFactorySettings, kGoodFactoryVersion, "", 7,
     "the file [/volume1/upd@te/VERSION]"},
    {"RunningModelMissing", "supportMTU=\"yes\"\n", kGoodFactoryVersion, kGoodPackage, 8, ""},
    {"RunningModelMissingBeforeVersion", nullptr, nullptr, kGoodPackage, 8, ""},
    {"RunningVersionFileMissing", kGoodFactorySettings, nullptr, kGoodPackage, 6,
     "fail to read major version"},
    {"RunningMinorMissing", kGoodFactorySettings, "majorversion=2\nbuildphase=3\nbuildnumber=600\n",
     kGoodPackage, 6, "fail to read minor version"},
    {"RunningPhaseMissing", kGoodFactorySettings, "majorversion=2\nminorversion=0\nbuildnumber=600\n",
     kGoodPackage, 6, "fail to read buildphase"},
    {"RunningBuildWithoutValue", kGoodFactorySettings,
     "majorversion=2\nminorversion=0\nbuildphase=3\nbuildnumber=\n", kGoodPackage, 6,
     "fail to read buildnumber"},
    {"RunningBuildZero", kGoodFactorySettings,
     "majorversion=2\nminorversion=0\nbuildphase=3\nbuildnumber=x600\n", kGoodPackage, 6,
     "buildnumber or major version == 0"},
    {"RunningMajorTooLongReadsAsZero", kGoodFactorySettings,
     "majorversion=00002\nminorversion=0\nbuildphase=3\nbuildnumber=600\n", kGoodPackage, 6,
     "buildnumber or major version == 0"},
    {"PackageModelMissing", kGoodFactorySettings, kGoodFactoryVersion,
     "majorversion=2\nminorversion=0\nbuildphase=3\nbuildnumber=601\n", 9, ""},
    {"PackageMajorMissing", kGoodFactorySettings, kGoodFactoryVersion,
     "unique=x\nminorversion=0\nbuildphase=3\nbuildnumber=601\n", 7, "fail to read new major version"},
    {"PackageMinorMissing", kGoodFactorySettings, kGoodFactoryVersion,
     "unique=x\nmajorversion=2\nbuildphase=3\nbuildnumber=601\n", 7, "fail to read new minor version"},
    {"PackagePhaseMissing", kGoodFactorySettings, kGoodFactoryVersion,
     "unique=x\nmajorversion=2\nminorversion=0\nbuildnumber=601\n", 7, "fail to read new build phase"},
    {"PackageBuildMissing", kGoodFactorySettings, kGoodFactoryVersion,
     "unique=x\nmajorversion=2\nminorversion=0\nbuildphase=3\n", 7, "fail to read new build number"},
    {"PackageMajorZero", kGoodFactorySettings, kGoodFactoryVersion,
     "unique=x\nmajorversion=0\nminorversion=0\nbuildphase=3\nbuildnumber=601\n", 7,
     "buildnumber or major version == 0"},
};

class Reading : public AnalysisTest, public ::testing::WithParamInterface<ReadCase> {};

TEST_P(Reading, StopsAtTheFirstMissingKey) {
  const ReadCase &c = GetParam();
  // A null text removes the file, so a copy left by an earlier test cannot stand in for an absent
  // one.
  auto put = [](const char *path, const char *text) {
    if (text == nullptr)
      fs::remove(path);
    else
      WriteFile(path, text);
  };
  put(kFactorySettings, c.factory_settings);
  put("/etc.defaults/VERSION", c.factory_version);
  put(kPackageVersion, c.package_version);

  EXPECT_EQ(ErrUPDTIAnalyze(), c.result);
  // Checks the first character: an empty message means an empty list.
  EXPECT_EQ(AnalysisMessages(), *c.message ? Lines{c.message} : Lines{});
  // No reading failure may set a flag or write the update log.
  EXPECT_EQ(ChangedFlags(), Lines{});
  EXPECT_EQ(UpdateLog(), Lines{});
}

INSTANTIATE_TEST_SUITE_P(Analysis, Reading, ::testing::ValuesIn(kReadCases), CaseName<ReadCase>);

TEST_F(AnalysisTest, PackageVersionMustBeARegularFileItsOwnerCanRead) {
  WriteRunning("2.0.3.600", kK53g);
  // Readable by group and others only: root could read it, the rule can not.
  WriteFile(kPackageVersion, kGoodPackage, 0044);
  // The owner of the file lacks read permission, so the package is refused with 7.
  EXPECT_EQ(ErrUPDTIAnalyze(), 7);
  // 0400 gives the owner read permission only, and the same files are then accepted.
  ASSERT_EQ(chmod(kPackageVersion, 0400), 0);
  EXPECT_EQ(ErrUPDTIAnalyze(), 0);

  fs::remove(kPackageVersion);
  // A directory at the VERSION path is refused with the same 7 as a missing file.
  fs::create_directory(kPackageVersion);
  EXPECT_EQ(ErrUPDTIAnalyze(), 7);
}

// ---------------------------------------------------------------------------
// Small patches: "UPDATELIST" and "DEPENDENCY" next to a package the
// whole-system analysis would accept.

enum class Entry { kAbsent, kEmpty, kDirectory, kOwnerCannotRead, kPresent };

// Builds one kind of entry at path. kAbsent writes nothing, so callers must clear the path first.
// The two file kinds differ only in mode: 0044 leaves the owner without read permission, 0400
// grants it.
void Make(const std::string &path, Entry entry) {
  switch (entry) {
    case Entry::kAbsent:
      break;
    case Entry::kEmpty:
      WriteFile(path, "");
      break;
    case Entry::kDirectory:
      fs::create_directory(path);
      break;
    case Entry::kOwnerCannotRead:
      WriteFile(path, "zImage\n", 0044);
      break;
    case Entry::kPresent:
      WriteFile(path, "zImage\n", 0400);
      break;
  }
}

// The rows show that a list which is absent, empty, a directory or unreadable by its owner leaves
// a whole-system package, accepted with 0. A readable list without a usable DEPENDENCY gives 13
// plus a patch message, and both present give 6.
TEST_F(AnalysisTest, UpdateListAndDependencyDecideTheKindOfPackage) {
  using K = Entry;
  struct Row {
    const char *name;
    K list, dependency;
    int result;
    bool patch_message;
  } rows[] = {
      {"no list", K::kAbsent, K::kPresent, 0, false},
      {"empty list", K::kEmpty, K::kPresent, 0, false},
      {"list is a directory", K::kDirectory, K::kPresent, 0, false},
      {"list its owner cannot read", K::kOwnerCannotRead, K::kPresent, 0, false},
      {"list without dependency", K::kPresent, K::kAbsent, 13, true},
      {"list with empty dependency", K::kPresent, K::kEmpty, 13, true},
      {"list with dependency directory", K::kPresent, K::kDirectory, 13, true},
      {"list and dependency", K::kPresent, K::kPresent, 6, false},
  };
  // Running and package versions are written once. Without the two entries the package would be
  // accepted.
  WriteRunning("2.0.3.600", kK53g);
  WritePackage("2.0.3.601", kK53g);
  const std::string list = std::string(kPackageDir) + "/UPDATELIST";
  const std::string dependency = std::string(kPackageDir) + "/DEPENDENCY";
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    // remove_all because an earlier row may have left a directory at either path.
    fs::remove_all(list);
    fs::remove_all(dependency);
    fs::remove(UPDT_LOG_FILE);
    Make(list, row.list);
    Make(dependency, row.dependency);
    // The system log keeps growing across rows, so only lines added after this count belong to
    // this row.
    size_t logged_before = tavo::testing::SyslogLines().size();

    EXPECT_EQ(ErrUPDTIAnalyze(), row.result);
    Lines logged = tavo::testing::SyslogLines();
    // The count is cast to the iterator's signed difference type for the arithmetic.
    logged.erase(logged.begin(), logged.begin() + static_cast<long>(logged_before));
    bool patch_message = false;
    // Matches the patch check's tag "ErrUPDTIAnalyze(" after ": ". The whole-system tag has
    // "_WholeSystem" between the name and "(", so it never matches here.
    for (const std::string &l : logged) patch_message |= l.find(": ErrUPDTIAnalyze(") != std::string::npos;
    EXPECT_EQ(patch_message, row.patch_message);
    // Only a whole-system analysis writes the update log.
    EXPECT_EQ(UpdateLog(), row.result == 0 ? UpgradeLine("2.0.3.600", "2.0.3.601") : Lines{});
  }
}

// ---------------------------------------------------------------------------
// Writeable partition of the oldest units (old build 261 or lower).

class Writeable : public AnalysisTest {
 protected:
  void SetUp() override {
    AnalysisTest::SetUp();
    // Build 261 on kK53g is the case where the rule rows expect fResetWriteable, so every
    // Writeable test goes through the partition checks.
    WriteRunning("2.0.3.261", kK53g);
    WritePackage("2.0.3.601", kK53g);
  }

  // Mounts a 4 MiB tmpfs on "/writeable" and fills it until `free_bytes`
  // are left.
  static void LeaveFree(unsigned long long free_bytes) {
    // Mounting needs the privileges of the simulated unit. errno's text is printed when the mount
    // fails.
    ASSERT_EQ(mount("tmpfs", "/writeable", "tmpfs", 0, "size=4m"), 0) << std::strerror(errno);
    // Example: free_bytes = kMiB writes a 3 MiB file into the 4 MiB tmpfs.
    WriteFile("/writeable/fill", std::string(4 * kMiB - free_bytes, 'x'));
    struct statvfs st;
    ASSERT_EQ(statvfs("/writeable", &st), 0);
    // Guards the premise: the rows only mean something if exactly free_bytes are left. Every row
    // uses a multiple of 4096.
    ASSERT_EQ(st.f_frsize * st.f_bavail, free_bytes);
  }
};

// A "defaultfs" key present in the settings, even empty, is kept. A missing one is copied quoted
// from the factory settings, and if that lacks it too, "reiserfs" is written. Each missing place
// logs one message.
TEST_F(Writeable, MissingDefaultFsIsTakenFromTheFactorySettingsOrIsReiserfs) {
  struct Row {
    const char *name;
    const char *settings, *factory;
    const char *settings_after;
    Lines messages;
  } rows[] = {
      {"set", "defaultfs=\"ext3\"\n", "defaultfs=\"ext2\"\n", "defaultfs=\"ext3\"\n", {}},
      {"set empty", "defaultfs=\"\"\n", "defaultfs=\"ext2\"\n", "defaultfs=\"\"\n", {}},
      {"from the factory settings",
       "eth0_mtu=1500\n",
       "defaultfs=\"ext2\"\n",
       "eth0_mtu=1500\ndefaultfs=\"ext2\"\n",
       {"can not get [defaultfs] in [/etc/tavoinfo.conf]"}},
      {"reiserfs",
       "eth0_mtu=1500\n",
       "supportMTU=yes\n",
       "eth0_mtu=1500\ndefaultfs=\"reiserfs\"\n",
       {"can not get [defaultfs] in [/etc/tavoinfo.conf]",
        "can not get [defaultfs] in [/etc.defaults/tavoinfo.conf]"}},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    ResetFlags();
    WriteFile(kSettings, row.settings);
    // The factory settings are rewritten per row with the unit's model kept first, so the model
    // check still passes.
    WriteFile(kFactorySettings, std::string("unique=\"") + kK53g + "\"\n" + row.factory);
    // Counts earlier analysis messages, since the system log carries those of earlier rows.
    size_t logged_before = AnalysisMessages().size();

    EXPECT_EQ(ErrUPDTIAnalyze(), 0);
    // Every row runs the partition checks.
    EXPECT_EQ(fResetWriteable, 1);
    EXPECT_EQ(ReadFile(kSettings), row.settings_after);
    Lines messages = AnalysisMessages();
    messages.erase(messages.begin(), messages.begin() + static_cast<long>(logged_before));
    EXPECT_EQ(messages, row.messages);
  }
}

TEST_F(Writeable, UnwritableSettingsRefuseWith22) {
  // A directory at the settings path cannot be written as a file.
  fs::remove(kSettings);
  fs::create_directory(kSettings);
  WriteFile(kFactorySettings, std::string("unique=\"") + kK53g + "\"\ndefaultfs=\"ext2\"\n");
  // The missing key is found in the factory settings, but writing it back fails, and the run is
  // refused with 22.
  EXPECT_EQ(ErrUPDTIAnalyze(), 22);
  EXPECT_EQ(AnalysisMessages(), (Lines{"can not get [defaultfs] in [/etc/tavoinfo.conf]",
                                       "can not set [defaultfs=ext2] to /etc/tavoinfo.conf"}));
  EXPECT_EQ(UpdateLog(), Lines{});
}

// The rows show that free space counts in whole MiB: 2 MiB - 4096 holds only one whole MiB and is
// refused with 16 like 1 MiB, while 2 MiB passes.
TEST_F(Writeable, MoreThanOneWholeMiBMustBeFree) {
  struct Row {
    unsigned long long free_bytes;
    int result;
  } rows[] = {{kMiB, 16}, {2 * kMiB - 4096, 16}, {2 * kMiB, 0}};
  for (const Row &row : rows) {
    SCOPED_TRACE(row.free_bytes);
    ResetFlags();
    // The update log is deleted per row, so the refused rows can expect none.
    fs::remove(UPDT_LOG_FILE);
    LeaveFree(row.free_bytes);
    EXPECT_EQ(ErrUPDTIAnalyze(), row.result);
    EXPECT_EQ(UpdateLog(), row.result == 0 ? UpgradeLine("2.0.3.261", "2.0.3.601") : Lines{});
    // Unmounted each row so the next LeaveFree mounts a fresh, empty tmpfs. An ASSERT here ends
    // the loop instead of mounting over a stale one.
    ASSERT_EQ(umount("/writeable"), 0);
  }
  // None of the rows, refused ones included, logs an analysis message.
  EXPECT_EQ(AnalysisMessages(), Lines{});
}

TEST_F(Writeable, NotCheckedWhenTheResetIsNotDue) {
  // Each row would be refused (UPDT_ERR_NO_MEMORY) or change the settings if it were checked.
  WriteFile(kSettings, "eth0_mtu=1500\n");
  struct Row {
    const char *name;
    const char *running;
    bool writeable_dir;
  } rows[] = {{"newer build", "2.0.3.262", true}, {"no /writeable directory", "2.0.3.261", false}};
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    ResetFlags();
    WriteRunning(row.running, kK53g);
    if (row.writeable_dir) {
      LeaveFree(kMiB);
    } else {
      // Removes the empty directory so a plain file can take its place.
      fs::remove("/writeable");
      WriteFile("/writeable", "not a directory");
    }
    EXPECT_EQ(ErrUPDTIAnalyze(), 0);
    // The reset is not due in either row, so the settings file keeps its text without "defaultfs".
    EXPECT_EQ(fResetWriteable, 0);
    EXPECT_EQ(ReadFile(kSettings), "eth0_mtu=1500\n");
    if (row.writeable_dir) {
      // Only the first row mounted anything.
      ASSERT_EQ(umount("/writeable"), 0);
    }
  }
}

// ---------------------------------------------------------------------------
// End to end: the real updater in the package directory. An accepted
// package goes on to the flash phase, which this build cannot do yet.

struct EndToEndCase {
  // Row fields: package and running are whole VERSION texts. update_list and dependency add those
  // files with "zImage". status is the expected exit status, progress the expected progress file
  // after trailing spaces are stripped, and upgrade_line whether the update log names the upgrade.
  const char *name;
  const char *package;  // the package's VERSION file
  const char *running;  // "/etc.defaults/VERSION"
  bool update_list, dependency;
  int status;
  const char *progress;
  bool upgrade_line;
};

void PrintTo(const EndToEndCase &c, std::ostream *os) { *os << c.name; }

// A running version in phase alpha1. The beta1 package of another model is still refused with 12.
const char kAlpha[] = "majorversion=2\nminorversion=0\nbuildphase=alpha1\nbuildnumber=600\n";

// The rows show a refused package exiting with the analysis result and progress "A:-<result>:".
// The accepted one exits with 18 and progress "P:-18:", having passed the analysis.
const EndToEndCase kEndToEndCases[] = {
    {"Accepted", kGoodPackage, kGoodFactoryVersion, false, false, 18, "P:-18:", true},
    {"OtherModel",
     "unique=pelmark_powerpc_1hd\nmajorversion=2\nminorversion=0\nbuildphase=3\nbuildnumber=601\n",
     kGoodFactoryVersion, false, false, 12, "A:-12:", false},
    {"HigherLevelOtherModel",
     "unique=pelmark_powerpc_1hd\nmajorversion=2\nminorversion=0\nbuildphase=beta1\nbuildnumber=601\n",
     kAlpha, false, false, 12, "A:-12:", false},
    {"OlderBuild", kGoodPackage, "majorversion=2\nminorversion=0\nbuildphase=3\nbuildnumber=700\n", false,
     false, 10, "A:-10:", false},
    {"SmallPatchWithoutDependency", kGoodPackage, kGoodFactoryVersion, true, false, 13, "A:-13:", false},
    {"SmallPatch", kGoodPackage, kGoodFactoryVersion, true, true, 6, "A:-6:", false},
};

// Plain parameterized test, without AnalysisTest's SetUp: the updater runs as its own process, so
// this process's globals do not matter.
class EndToEnd : public ::testing::TestWithParam<EndToEndCase> {};

TEST_P(EndToEnd, ExitStatusProgressAndUpdateLog) {
  ASSERT_NE(std::getenv("TAVO_IN_UNIT"), nullptr) << "runs only in a simulated unit";
  const EndToEndCase &c = GetParam();
  const std::string updater = std::string(kPackageDir) + "/updater";
  fs::create_directories(kPackageDir);
  // Overwriting replaces the copy left by an earlier row.
  fs::copy_file(tavo::testing::BuildBin("updater"), updater, fs::copy_options::overwrite_existing);
  // Same model line as the package rows that are meant to match, plus supportMTU.
  WriteFile(kFactorySettings, std::string(kGoodFactorySettings) + "supportMTU=\"yes\"\n");
  WriteFile("/etc.defaults/VERSION", c.running);
  WriteFile(kPackageVersion, c.package);
  if (c.update_list) WriteFile(std::string(kPackageDir) + "/UPDATELIST", "zImage\n");
  if (c.dependency) WriteFile(std::string(kPackageDir) + "/DEPENDENCY", "zImage\n");

  // The updater is started with its own path as the only argument.
  tavo::testing::RunResult r = tavo::testing::Run({updater});
  EXPECT_EQ(r.status, c.status) << r.err;
  std::string progress = ReadFile(UPDT_PROGRESS_FILE);
  while (!progress.empty() && progress.back() == ' ') progress.pop_back();
  EXPECT_EQ(progress, c.progress);

  Lines log = UpdateLog();
  bool upgrade_line = false;
  // rfind(..., 0) == 0 tests whether the line starts with the phrase.
  for (const std::string &l : log) upgrade_line |= l.rfind("Upgrade from version ", 0) == 0;
  EXPECT_EQ(upgrade_line, c.upgrade_line);
  // Every row ends with a failure line, the accepted one included, so an empty log is itself a
  // failure.
  ASSERT_FALSE(log.empty());
  // The last log line carries the exit status as its errno.
  EXPECT_EQ(log.back(), "Failed to accomplish the update! (errno = " + std::to_string(c.status) + ")");
}

INSTANTIATE_TEST_SUITE_P(Analysis, EndToEnd, ::testing::ValuesIn(kEndToEndCases), CaseName<EndToEndCase>);

}  // namespace

// Package analysis: whether the package in gszUpdateDir may replace the
// running firmware, and which configuration migrations the jump from the
// running build needs. ErrUPDTIAnalyze (operations.h) is the entry.
#ifndef UPDATER_ANALYSIS_H
#define UPDATER_ANALYSIS_H

#include "tavosdk/base.h"

#ifdef __cplusplus
extern "C" {
#endif

// Analysis of a small patch (a package with "UPDATELIST" and "DEPENDENCY"):
// small patches are not accepted by this system, so it always returns
// UPDT_ERR_READ_VER.
TAVO_MUST_CHECK int ErrUPDTIAnalyze_SmallPatch(void);

// Analysis of a whole-system package: reads the version keys of the running
// unit ("/etc.defaults/tavoinfo.conf", "/etc.defaults/VERSION") and of the
// package ("<gszUpdateDir>/VERSION"), applies the upgrade rule and the model
// check, sets the migration flags from the old build, and on the oldest units
// fixes "defaultfs" in "/etc/tavoinfo.conf" and checks the free space of
// "/writeable". Appends "Upgrade from version ... to version ..." to the
// update log and returns 0 when the package is accepted, else the refusal's
// UPDT_RESULT code (UPDT_ERR_READ_VER to UPDT_ERR_VERSION, UPDT_ERR_COMPANY,
// UPDT_ERR_PATCH, UPDT_ERR_NO_MEMORY or UPDT_ERR_DEFAULTFS).
TAVO_MUST_CHECK int ErrUPDTIAnalyze_WholeSystem(void);

#ifdef __cplusplus
}

#include <string>

namespace updt {

// Function name the whole-system analysis logs under.
inline constexpr char kAnalyzeWholeSystem[] = "ErrUPDTIAnalyze_WholeSystem";

// Version keys of one side (running unit or package) as read, in the
// buffer sizes of the settings they come from.
struct VersionKeys {
  char unique[33] = {};
  char major[5] = {};
  char minor[5] = {};
  char phase[17] = {};
  char build[9] = {};
};

// The numbers the rules work with.
struct VersionNumbers {
  long long major = 0;
  long long minor = 0;
  long long phase = 0;      // number of the build phase text
  int dev_level = 0;        // 1 alpha, 2 beta, 3 rc, else 0
  long long sub_level = 0;  // number after the level's letters
  long long build = 0;
};

// A package file counts as present when it exists, is a regular file that
// its owner may read (mode & 0xF100 == 0x8100) and is not empty.
[[nodiscard]] bool IsPackageFilePresent(const std::string &path);

// Value of the leading decimal digits of text (0 when there are none);
// saturates instead of overflowing.
[[nodiscard]] long long LeadingNumber(const char *text);

// Numbers of a side's version keys, development level included.
[[nodiscard]] VersionNumbers ParseVersion(const VersionKeys &keys);

// Outcome of the upgrade rule.
struct UpgradeRule {
  int result = 0;            // UPDT_SUCCESS so far, else UPDT_ERR_VERSION or UPDT_ERR_PATCH
  bool cross_major = false;  // major 1 to 2 on a "zov" unit
};

// The upgrade rule from the running build (old) to the package's (new),
// logging each refusal that has a message.
[[nodiscard]] UpgradeRule CheckUpgradeRule(const VersionKeys &old_keys, const VersionNumbers &old_v,
                                           const VersionNumbers &new_v);

// True when two model identifiers are equal over at most 32 characters, letter
// case ignored.
[[nodiscard]] bool SameModel(const char *a, const char *b);

// Sets the migration flags due after the old build. new_unique is the
// package's identifier.
void SetMigrationFlags(const VersionKeys &old_keys, const VersionNumbers &old_v, bool cross_major,
                       const char *new_unique);

// Checks run when fResetWriteable was set: fills in "defaultfs" in
// "/etc/tavoinfo.conf" when it has none (UPDT_ERR_DEFAULTFS when that cannot
// be written), then refuses with UPDT_ERR_NO_MEMORY unless "/writeable" has
// more than 1 MiB free.
[[nodiscard]] int CheckWriteablePartition();

}  // namespace updt
#endif

#endif

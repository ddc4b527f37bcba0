/*
 * Checks the updater's layout tables and its result names. UPDTLoadLayout takes a junior flag and
 * fills the globals gszDevMtdPartition, gPartCount, gPatchInfo and gPartDevMap, which the first
 * test reads right after each load. UPDTIsFixedPartition matches partition names without regard to
 * letter case. SzUPDTResultName maps codes 0 to 26 to names and returns null outside that range.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "updater/layout.h"
#include "updater/result.h"

namespace {

// The tables expected for one value of the junior flag. parts[i] and devices[i] pair with
// gPatchInfo[i] and gPartDevMap[i], and each vector must hold count entries because the loop
// indexes them up to count.
struct Expected {
  int junior;
  const char *fis_device;
  int count;
  std::vector<std::pair<std::string, std::string>> parts;  // partition, file
  std::vector<std::pair<std::string, std::string>> devices;
};

TEST(Layout, LoadsTheTablesOfTheUnitsKind) {
  const Expected kinds[] = {
      {0,
       "/dev/mtd7",
       8,
       {{"RedBoot", "RedBoot.msys"},
        {"zImage", "zImage"},
        {"rd.gz", "rd.bin"},
        {"AllLib.tgz", "AllLib.tgz"},
        {"vendor", "vendor"},
        {"tavocfg", "tavocfg"},
        {"RedBoot Config", "RedBoot Config"},
        {"FIS Directory", "FIS Directory"}},
       {{"RedBoot", "/dev/mtd0"},
        {"zImage", "/dev/mtd1"},
        {"rd.gz", "/dev/mtd2"},
        {"AllLib.tgz", "/dev/mtd3"},
        {"vendor", "/dev/mtd4"},
        {"tavocfg", "/dev/mtd5"},
        {"RedBoot Config", "/dev/mtd6"},
        {"FIS Directory", "/dev/mtd7"}}},
      {1,
       "/dev/mtd5",
       6,
       {{"RedBoot", "RedBoot.msys"},
        {"zImage", "zImage"},
        {"rd.gz", "rd.bin"},
        {"vendor", "vendor"},
        {"RedBoot Config", "RedBoot Config"},
        {"FIS Directory", "FIS Directory"}},
       {{"RedBoot", "/dev/mtd0"},
        {"zImage", "/dev/mtd1"},
        {"rd.gz", "/dev/mtd2"},
        {"vendor", "/dev/mtd3"},
        {"RedBoot Config", "/dev/mtd4"},
        {"FIS Directory", "/dev/mtd5"}}},
  };
  // Load the other kind first so that nothing of it may survive the load.
  for (const Expected &k : kinds) {
    SCOPED_TRACE(k.junior ? "junior" : "not junior");
    UPDTLoadLayout(!k.junior);
    UPDTLoadLayout(k.junior);
    EXPECT_STREQ(gszDevMtdPartition, k.fis_device);
    // This is ASSERT rather than EXPECT because the loop below indexes k.parts by k.count, so a
    // wrong gPartCount must stop the case before it compares mismatched records.
    ASSERT_EQ(gPartCount, k.count);
    for (int i = 0; i < k.count; ++i) {
      EXPECT_EQ(gPatchInfo[i].part, k.parts[i].first);
      EXPECT_EQ(gPatchInfo[i].file, k.parts[i].second);
      // Each loaded record starts at offset 0 with no update flagged.
      EXPECT_EQ(gPatchInfo[i].start, 0u);
      EXPECT_EQ(gPatchInfo[i].fneedupdate, 0);
      EXPECT_EQ(gPartDevMap[i].part, k.devices[i].first);
      EXPECT_EQ(gPartDevMap[i].device, k.devices[i].second);
    }
    // The record after the last one ends the tables.
    for (int i = k.count; i < UPDT_MAX_PARTS; ++i) {
      EXPECT_EQ(gPatchInfo[i].part, nullptr);
      EXPECT_EQ(gPatchInfo[i].file, nullptr);
      EXPECT_EQ(gPartDevMap[i].part, nullptr);
      EXPECT_EQ(gPartDevMap[i].device, nullptr);
    }
  }
}

TEST(Layout, FixedPartitionsIgnoreLetterCase) {
  for (const char *p : {"tavocfg", "VENDOR", "RedBoot Config", "fis directory"})
    EXPECT_EQ(UPDTIsFixedPartition(p), 1) << p;
  // "FIS" shows that a prefix of "FIS Directory" does not count as a match, and the empty name
  // gives 0.
  for (const char *p : {"RedBoot", "zImage", "rd.gz", "AllLib.tgz", "", "FIS"})
    EXPECT_EQ(UPDTIsFixedPartition(p), 0) << p;
  // A null name gives 0.
  EXPECT_EQ(UPDTIsFixedPartition(nullptr), 0);
}

TEST(ResultNames, EveryCodeHasItsFixedName) {
  const char *expected[] = {
      "upgrade_success",   "error_dirop",    "error_dirop",          "error_dirop",    "error_bootmediaop",
      "error_bootmediaop", "error_read_ver", "error_read_patch_ver", "error_read_mod", "error_read_patch_mod",
      "error_version",     "error_model",    "error_company",        "error_patch"};
  // Codes 1 to 3 share error_dirop and codes 4 and 5 share error_bootmediaop, so a name does not
  // identify a single code.
  for (int code = 0; code < 14; ++code) EXPECT_STREQ(SzUPDTResultName(code), expected[code]) << code;
  // Every code from 14 to 22 has the same generic name.
  for (int code = 14; code <= 22; ++code)
    EXPECT_STREQ(SzUPDTResultName(code), "error_update_unknown") << code;
  EXPECT_STREQ(SzUPDTResultName(23), "error_memory");
  EXPECT_STREQ(SzUPDTResultName(24), "error_reboot");
  EXPECT_STREQ(SzUPDTResultName(25), "error_rollback");
  EXPECT_STREQ(SzUPDTResultName(26), "error_recovery");
  // 27 is one past the last named code, so it and -1 both give null.
  EXPECT_EQ(SzUPDTResultName(27), nullptr);
  EXPECT_EQ(SzUPDTResultName(-1), nullptr);
}

}  // namespace

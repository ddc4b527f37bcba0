// The configured code pages of "/etc/tavoinfo.conf": each kind's key, the
// exact values of the table, and the failures of the settings file. Every
// case runs in a fresh unit.
#include <gtest/gtest.h>

#include <string>

#include "support/files.h"
#include "tavosdk/base.h"
#include "tavosdk/codepage.h"

namespace {

using tavo::testing::WriteFile;

// The real settings path. Each test overwrites this file through WriteFile, and one test removes
// it.
constexpr const char *kSettings = "/etc/tavoinfo.conf";

// Runs TLIBConfGetCodePage on the given settings; *index starts at -7 so
// that a write on failure shows.
struct Result {
  int rc;
  // Starts at -7 and keeps that value unless the call writes it.
  int index;
  // The error code read right after the call.
  int code;
};

// Writes the settings before each call, so a case never sees an earlier case's file.
Result GetCodePage(int kind, const std::string &settings) {
  WriteFile(kSettings, settings);
  TLIBErrSetCode(0);
  int index = -7;
  int rc = TLIBConfGetCodePage(kind, &index);
  return {rc, index, TLIBErrGet()};
}

// The configured value of each index 0 to 32.
constexpr const char *kValues[] = {
    "8",    "437",  "737",  "850",   "852",   "861",   "866",   "932",  "936",  "949",  "950",
    "1250", "1251", "1252", "1253",  "1437",  "1737",  "1850",  "1852", "1861", "1866", "1932",
    "1936", "1949", "1950", "11250", "11251", "11252", "11253", "2932", "2936", "2949", "2950",
};

// A value found in the table returns 1, not 0, and the index is the value's position in kValues,
// e.g. "437" gives 1.
TEST(ConfGetCodePage, EveryConfiguredValueSelectsItsIndex) {
  for (int i = 0; i < static_cast<int>(std::size(kValues)); ++i) {
    SCOPED_TRACE(kValues[i]);
    Result r = GetCodePage(CODEPAGE_KIND_DOS, std::string("codepage=\"") + kValues[i] + "\"\n");
    EXPECT_EQ(r.rc, 1);
    EXPECT_EQ(r.index, i);
  }
}

TEST(ConfGetCodePage, EachKindReadsItsOwnKey) {
  // All three keys sit in one file, and each kind must pick its own: "437" is 1, "1850" is 17,
  // "2932" is 29.
  const std::string settings = "codepage=\"437\"\ncodepage_apple=\"1850\"\ncodepage_mediaservice=\"2932\"\n";
  struct Case {
    int kind;
    int index;
  };
  for (Case c :
       {Case{CODEPAGE_KIND_DOS, 1}, Case{CODEPAGE_KIND_APPLE, 17}, Case{CODEPAGE_KIND_MEDIASERVICE, 29}}) {
    SCOPED_TRACE(c.kind);
    Result r = GetCodePage(c.kind, settings);
    EXPECT_EQ(r.rc, 1);
    EXPECT_EQ(r.index, c.index);
  }
}

TEST(ConfGetCodePage, ValuesAreComparedExactly) {
  // The reader trims blanks and one pair of quotes; nothing else is undone.
  EXPECT_EQ(GetCodePage(CODEPAGE_KIND_DOS, "codepage = 850 \n").index, 3);
  // Inside the quotes nothing is trimmed, so "437 " misses just as "0437" does.
  for (const char *value : {"9999", "0437", "437 ", "cp437", "", "UTF-16", "UTF-8"}) {
    SCOPED_TRACE(value);
    Result r = GetCodePage(CODEPAGE_KIND_DOS, std::string("codepage=\"") + value + "\"\n");
    EXPECT_EQ(r.rc, -1);
    EXPECT_EQ(r.code, ERR_NOT_FOUND);
    EXPECT_EQ(r.index, -7);
  }
}

TEST(ConfGetCodePage, RefusesOtherKindsAndANullIndex) {
  const std::string settings = "codepage=\"437\"\n";
  // Each of these values is refused as a kind, before the index is written.
  for (int kind : {0, 2, 3, 5, 8, 16, 33, -1}) {
    SCOPED_TRACE(kind);
    Result r = GetCodePage(kind, settings);
    EXPECT_EQ(r.rc, -1);
    EXPECT_EQ(r.code, ERR_BAD_PARAMETER);
    EXPECT_EQ(r.index, -7);
  }
  TLIBErrSetCode(0);
  EXPECT_EQ(TLIBConfGetCodePage(CODEPAGE_KIND_DOS, nullptr), -1);
  EXPECT_EQ(TLIBErrGet(), ERR_BAD_PARAMETER);
  // The error records the function's name as its file.
  EXPECT_STREQ(TLIBErrGetFile(), "conf_get_code_page");
}

TEST(ConfGetCodePage, PassesOnTheReadersFailure) {
  struct Case {
    const char *what;
    std::string settings;
    int code;
  };
  const Case cases[] = {
      {"no key", "codepage_apple=\"437\"\n", ERR_NOT_FOUND},
      {"key without value", "codepage=\n", ERR_NOT_FOUND},
      {"commented key", "#codepage=\"437\"\n", ERR_NOT_FOUND},
      {"value of 32 bytes", "codepage=\"" + std::string(32, '4') + "\"\n", ERR_BUFFER_TOO_SMALL},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Result r = GetCodePage(CODEPAGE_KIND_DOS, c.settings);
    EXPECT_EQ(r.rc, -1);
    EXPECT_EQ(r.code, c.code);
    EXPECT_EQ(r.index, -7);
  }
}

TEST(ConfGetCodePage, FailsWithoutASettingsFile) {
  // The removal is asserted, so the settings file must be present when this test starts.
  ASSERT_EQ(std::remove(kSettings), 0);
  TLIBErrSetCode(0);
  int index = -7;
  EXPECT_EQ(TLIBConfGetCodePage(CODEPAGE_KIND_DOS, &index), -1);
  EXPECT_EQ(TLIBErrGet(), ERR_OPEN_FAILED);
  EXPECT_EQ(index, -7);
}

}  // namespace

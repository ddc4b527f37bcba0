// The version keys of a build read into numbers, and the rule between the
// running build and the package's: the same on a 32-bit and a 64-bit unit
// (the numbers are 64-bit everywhere; long build numbers saturate).
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>

#include "updater/analysis.h"
#include "updater/result.h"

namespace {

// Builds a VersionKeys from five strings, copying at most one byte less than each field's size, so
// a longer string is cut short.
updt::VersionKeys Keys(const char *unique, const char *major, const char *minor, const char *phase,
                       const char *build) {
  updt::VersionKeys k;
  std::strncpy(k.unique, unique, sizeof k.unique - 1);
  std::strncpy(k.major, major, sizeof k.major - 1);
  std::strncpy(k.minor, minor, sizeof k.minor - 1);
  std::strncpy(k.phase, phase, sizeof k.phase - 1);
  std::strncpy(k.build, build, sizeof k.build - 1);
  return k;
}

// Only the leading run of digits is read: an empty or non-digit start gives 0, and leading zeros
// are dropped, so "0450" is 450 rather than octal. Anything above LLONG_MAX stays at LLONG_MAX,
// including the very next value 9223372036854775808.
TEST(LeadingNumber, DigitsUpToTheFirstOtherCharacterSaturating) {
  struct Case {
    const char *text;
    long long value;
  } cases[] = {
      {"", 0},
      {"abc", 0},
      {"0450", 450},
      {"601rc", 601},
      {"4294967296", 4294967296LL},  // past 32 bits
      {"9223372036854775807", LLONG_MAX},
      {"9223372036854775808", LLONG_MAX},
      {"123456789012345678901234567890", LLONG_MAX},
  };
  for (const Case &c : cases) EXPECT_EQ(updt::LeadingNumber(c.text), c.value) << '"' << c.text << '"';
}

// A numeric phase keeps its number with development level 0. Alpha, beta and rc give levels 1, 2
// and 3, with any trailing digits as the sub-level, so "Beta7" gives level 2 and sub-level 7
// despite the capital. An unknown word such as "gamma" gives all zeros.
TEST(ParseVersion, NumbersAndDevelopmentLevels) {
  struct Case {
    const char *phase;
    long long phase_number;
    int dev_level;
    long long sub_level;
  } cases[] = {
      {"3", 3, 0, 0}, {"alpha", 0, 1, 0}, {"Beta7", 0, 2, 7}, {"rc12", 0, 3, 12}, {"gamma", 0, 0, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.phase);
    updt::VersionNumbers v = updt::ParseVersion(Keys("cellarbox", "2", "0", c.phase, "99999999"));
    EXPECT_EQ(v.major, 2);
    EXPECT_EQ(v.minor, 0);
    EXPECT_EQ(v.phase, c.phase_number);
    EXPECT_EQ(v.dev_level, c.dev_level);
    EXPECT_EQ(v.sub_level, c.sub_level);
    EXPECT_EQ(v.build, 99999999);
  }
}

// The cases cover ordering by build, phase, development level and sub-level. A changed minor is
// refused as a version error and an older major as a patch error. The one cross-major success has
// the running unit key "ZOV-1".
TEST(CheckUpgradeRule, FromTheRunningBuildToThePackages) {
  struct Case {
    const char *what;
    updt::VersionKeys old_keys, new_keys;
    int result;
    bool cross_major;
  } cases[] = {
      {"newer build", Keys("m", "2", "0", "3", "450"), Keys("m", "2", "0", "3", "601"), UPDT_SUCCESS, false},
      {"same build", Keys("m", "2", "0", "3", "450"), Keys("m", "2", "0", "3", "450"), UPDT_ERR_VERSION,
       false},
      {"later phase", Keys("m", "2", "0", "3", "900"), Keys("m", "2", "0", "4", "1"), UPDT_SUCCESS, false},
      {"other minor", Keys("m", "2", "0", "3", "1"), Keys("m", "2", "1", "3", "2"), UPDT_ERR_VERSION, false},
      {"major 1", Keys("m", "1", "0", "3", "1"), Keys("m", "2", "0", "3", "2"), UPDT_ERR_PATCH, false},
      {"zov unit from 1 to 2", Keys("ZOV-1", "1", "9", "9", "9"), Keys("x", "2", "0", "0", "0"), UPDT_SUCCESS,
       true},
      {"beta to rc", Keys("m", "2", "0", "beta3", "9"), Keys("m", "2", "0", "rc1", "1"), UPDT_SUCCESS, false},
      {"rc to beta", Keys("m", "2", "0", "rc1", "1"), Keys("m", "2", "0", "beta3", "9"), UPDT_ERR_VERSION,
       false},
      {"lower sub-level", Keys("m", "2", "0", "rc2", "1"), Keys("m", "2", "0", "rc1", "9"), UPDT_ERR_VERSION,
       false},
      {"eight-digit builds", Keys("m", "2", "0", "3", "42949672"), Keys("m", "2", "0", "3", "99999999"),
       UPDT_SUCCESS, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    updt::UpgradeRule rule =
        updt::CheckUpgradeRule(c.old_keys, updt::ParseVersion(c.old_keys), updt::ParseVersion(c.new_keys));
    EXPECT_EQ(rule.result, c.result);
    EXPECT_EQ(rule.cross_major, c.cross_major);
  }
}

}  // namespace

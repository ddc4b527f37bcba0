// The workgroup or realm and the domain membership read from the unit's
// smb.conf.
#include <gtest/gtest.h>

#include <string>

#include "support/case_name.h"
#include "support/files.h"
#include "tavosdk/base.h"
#include "tavosdk/share.h"

namespace {

struct Case {
  const char *name;
  const char *smb_conf;  // null: no file
  int size;              // of the caller's buffer
  int result;
  const char *value;  // in the buffer after success
  int is_domain;
  int error;  // code after a failure
};

class SmbWorkgroup : public ::testing::TestWithParam<Case> {};

TEST_P(SmbWorkgroup, Get) {
  const Case &c = GetParam();
  if (c.smb_conf != nullptr) tavo::testing::WriteFile("/usr/tavo/etc/smb.conf", c.smb_conf);
  // The buffer is exactly c.size bytes and filled with 'x', so any text written without a
  // terminator shows up. With size 4 and "LONGNAME", success leaves "LON", which is three
  // characters plus the NUL.
  std::string buf(static_cast<std::size_t>(c.size), 'x');
  // -1 is neither 0 nor 1, so the failure branch can check that the call left the flag untouched.
  int is_domain = -1;
  ASSERT_EQ(TAVOSmbWorkgroupGet(buf.data(), c.size, &is_domain), c.result);
  if (c.result == 0) {
    EXPECT_STREQ(buf.c_str(), c.value);
    EXPECT_EQ(is_domain, c.is_domain);
  } else {
    EXPECT_EQ(TLIBErrGet(), c.error);
    EXPECT_EQ(is_domain, -1);
  }
}

// Only the [global] section counts: in "domain" the [share] workgroup NOT is ignored, and the
// quotes around "CORP" are stripped. The ads cases show that the realm is reported instead of the
// workgroup, and that ads fails without a realm. Security set in another section is treated as
// absent.
INSTANTIATE_TEST_SUITE_P(
    SmbWorkgroup, SmbWorkgroup,
    ::testing::Values(
        Case{"user", "[global]\n  security = user\n  workgroup = HOMENET\n", 64, 0, "HOMENET", 0, 0},
        Case{"domain", "[global]\nworkgroup = \"CORP\"\nsecurity = domain\n[share]\nworkgroup = NOT\n", 64, 0,
             "CORP", 1, 0},
        Case{"ads_realm", "[global]\nsecurity = ads\nworkgroup = CORP\nrealm = CORP.EXAMPLE\n", 64, 0,
             "CORP.EXAMPLE", 1, 0},
        Case{"cut_to_buffer", "[global]\nsecurity = user\nworkgroup = LONGNAME\n", 4, 0, "LON", 0, 0},
        Case{"ads_without_realm", "[global]\nsecurity = ads\nworkgroup = CORP\n", 64, -1, "", 0,
             ERR_NOT_FOUND},
        Case{"no_workgroup", "[global]\nsecurity = domain\n", 64, -1, "", 0, ERR_NOT_FOUND},
        Case{"no_security", "[global]\nworkgroup = CORP\n", 64, -1, "", 0, ERR_NOT_FOUND},
        Case{"security_elsewhere", "[global]\nworkgroup = CORP\n[other]\nsecurity = user\n", 64, -1, "", 0,
             ERR_NOT_FOUND},
        Case{"no_file", nullptr, 64, -1, "", 0, ERR_OPEN_FAILED}),
    tavo::testing::CaseName<Case>);

// A null buffer and a zero size are both refused with -1 and ERR_BAD_PARAMETER, and is_domain is
// not examined here.
TEST(SmbWorkgroup, RefusesAMissingBuffer) {
  int is_domain = 0;
  EXPECT_EQ(TAVOSmbWorkgroupGet(nullptr, 16, &is_domain), -1);
  EXPECT_EQ(TLIBErrGet(), ERR_BAD_PARAMETER);
  char buf[4];
  EXPECT_EQ(TAVOSmbWorkgroupGet(buf, 0, &is_domain), -1);
  EXPECT_EQ(TLIBErrGet(), ERR_BAD_PARAMETER);
}

}  // namespace

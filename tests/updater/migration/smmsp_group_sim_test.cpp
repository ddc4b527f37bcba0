// The mail-submission group fix-up on a simulated unit: "admin" joins the
// group "smmsp" in /etc/group in every shape its line may have, without a
// member lost and without the other lines touched; a unit without the line
// is left alone and the failure logged.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "support/case_name.h"
#include "support/files.h"
#include "support/unit.h"
#include "updater/operations.h"

namespace {

using tavo::testing::CaseName;
using tavo::testing::ReadFile;
using tavo::testing::WriteFile;

const char kGroup[] = "/etc/group";

// /etc/group with the smmsp line between two others.
std::string GroupFile(const std::string &smmsp_line) {
  return "#$_@GID__INDEX@_$65536$\nroot:x:0:\n" + smmsp_line + "\nusers:x:100:\n";
}

struct SmmspCase {
  const char *name;
  const char *before;  // the smmsp line
  const char *after;
};

void PrintTo(const SmmspCase &c, std::ostream *os) { *os << c.name; }

class SmmspGroup : public ::testing::TestWithParam<SmmspCase> {};

TEST_P(SmmspGroup, AdminJoinsWithEveryOtherMemberKept) {
  const SmmspCase &c = GetParam();
  WriteFile(kGroup, GroupFile(c.before));

  EXPECT_EQ(CheckAndUpdateSmmspGroup(), 0);

  EXPECT_EQ(ReadFile(kGroup), GroupFile(c.after));
  EXPECT_FALSE(tavo::testing::SyslogHas("CheckAndUpdateSmmspGroup"));
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, SmmspGroup,
    ::testing::Values(
        SmmspCase{"RootAndNobody", "smmsp:x:25:root,nobody", "smmsp:x:25:root,admin,nobody"},
        SmmspCase{"AdminAlready", "smmsp:x:25:root,admin,nobody", "smmsp:x:25:root,admin,nobody"},
        SmmspCase{"AdminInOtherCase", "smmsp:x:25:ADMIN", "smmsp:x:25:ADMIN"},
        SmmspCase{"RootOnly", "smmsp:x:25:root", "smmsp:x:25:root,admin"},
        // Without a comma there is nothing to write through: admin goes
        // before the only member.
        SmmspCase{"NobodyOnly", "smmsp:x:25:nobody", "smmsp:x:25:admin,nobody"},
        // nobody not last: the members after the last comma stay.
        SmmspCase{"NobodyFirst", "smmsp:x:25:nobody,root,rsync", "smmsp:x:25:nobody,root,rsync,admin"},
        SmmspCase{"NobodyAtBothEnds", "smmsp:x:25:nobody,smmsp,nobody",
                  "smmsp:x:25:nobody,smmsp,admin,nobody"},
        // A name that only holds "admin" or "nobody" is another member.
        SmmspCase{"SysadminIsNotAdmin", "smmsp:x:25:sysadmin", "smmsp:x:25:sysadmin,admin"},
        SmmspCase{"NobodyElseIsNotNobody", "smmsp:x:25:root,nobodyelse", "smmsp:x:25:root,nobodyelse,admin"},
        SmmspCase{"NoMembers", "smmsp:x:25:", "smmsp:x:25:admin"},
        SmmspCase{"EmptyMembersDropped", "smmsp:x:25:root,,nobody,", "smmsp:x:25:root,admin,nobody"}),
    CaseName<SmmspCase>);

TEST(SmmspGroupMissing, NoLineLeavesTheFileAndIsLogged) {
  // A comment naming the group is no group line.
  const std::string text = "#smmsp:x:25:root\nroot:x:0:\nsmmspx:x:26:root\n";
  WriteFile(kGroup, text);

  EXPECT_LT(CheckAndUpdateSmmspGroup(), 0);

  EXPECT_EQ(ReadFile(kGroup), text);
  EXPECT_TRUE(tavo::testing::SyslogHas("updater (CheckAndUpdateSmmspGroup):"));
  EXPECT_TRUE(
      tavo::testing::SyslogHas(" TLIBFileGetLine() failed! file=[/etc/group] key=[smmsp:] errno=[0x"));
}

TEST(SmmspGroupMissing, LineWithoutMemberFieldIsLeftAlone) {
  const std::string text = "root:x:0:\nsmmsp:x\n";
  WriteFile(kGroup, text);

  EXPECT_LT(CheckAndUpdateSmmspGroup(), 0);

  EXPECT_EQ(ReadFile(kGroup), text);
}

}  // namespace

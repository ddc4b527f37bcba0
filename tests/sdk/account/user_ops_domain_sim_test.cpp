// The domain users that shares give write access to, on a unit joined to a
// domain: named in a write list, members of a group named there, or all of
// them through the domain's "Domain Users" group; each counted once.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "account/user_files_support.h"
#include "account/user_ops_support.h"
#include "support/domain_support.h"
#include "support/files.h"
#include "tavosdk/account.h"
#include "tavosdk/szlist.h"

namespace {

using tavo::testing::WriteFile;

struct ListOwner {
  TLIBSZLIST *list = PtlTLIBSzListAlloc(512);
  ~ListOwner() { TLIBSzListFree(list); }
  std::vector<std::string> Items() const {
    std::vector<std::string> out;
    for (int i = 0; SzTLIBSzListGet(list, i) != nullptr; ++i) out.emplace_back(SzTLIBSzListGet(list, i));
    return out;
  }
};

void JoinedUnit(const std::string &docs_write, const std::string &media_write) {
  tavo::testing::InstallDomainTools();
  tavo::testing::SetDomainJoined(true);
  tavo::testing::SetDomainUsers("CORP\\ann:\nCORP\\ben:\nCORP\\cid:\n");
  tavo::testing::SetDomainGroups("CORP\\Domain Users:x\n");
  tavo::testing::UnitAccounts a;
  a.users = {{"alice", "a", 1030, 100, "", "", "", 0, ""}, {"bob", "b", 1031, 100, "", "", "", 0, ""}};
  ASSERT_EQ(tavo::testing::WriteUnitAccounts(a), "");
  WriteFile(tavo::testing::kGroupFile,
            "#$_@GID__INDEX@_$65538$\nusers:x:100:\nstaff:x:65536:nobody,alice,nobody\n"
            "team:x:65537:nobody,bob,CORP\\ben,nobody\n");
  const auto share = [](const std::string &name, const std::string &write) {
    return "[" + name + "]\n\tinvalid users=nobody,nobody\n\tcomment=\"\"\n\tpath=/volume1/" + name +
           "\n\tguest ok=no\n\tbrowseable=yes\n\tread list=nobody,nobody\n\twrite list=nobody," + write +
           ",nobody\n\twriteable=no\n";
  };
  WriteFile(tavo::testing::kSmbConfFile, "[global]\n\tworkgroup = CORP\n\tsecurity = domain\n" +
                                             share("docs", docs_write) + share("media", media_write));
  // The unit is a domain member now: the user cache takes in the domain's
  // users.
  ASSERT_EQ(TAVOUserDBRebuild(), 0) << tavo::testing::ErrText();
}

TEST(UserOpsDomain, DomainUsersInUseComeFromListsGroupsAndDomainUsers) {
  JoinedUnit("CORP\\ann,alice,@team,CORP\\ann", "@CORP\\Domain Users");
  ListOwner got;
  ASSERT_NE(got.list, nullptr);
  ASSERT_EQ(TAVOUserPushDUserUsed(&got.list), 3) << tavo::testing::ErrText();
  EXPECT_EQ(got.Items(), (std::vector<std::string>{"CORP\\ann", "CORP\\ben", "CORP\\cid"}));
  // The user listing asks the same.
  ListOwner listed;
  ASSERT_EQ(TAVOUserEnum(&listed.list, TAVO_USER_ENUM_DOMAIN_IN_USE), 3) << tavo::testing::ErrText();
  EXPECT_EQ(listed.Items(), got.Items());
}

TEST(UserOpsDomain, OnlyDomainUsersAreCounted) {
  JoinedUnit("alice,@staff", "bob");
  ListOwner got;
  EXPECT_EQ(TAVOUserPushDUserUsed(&got.list), 0) << tavo::testing::ErrText();
  EXPECT_TRUE(got.Items().empty());
  EXPECT_EQ(TAVOUserPushDUserUsed(nullptr), -1);
  EXPECT_EQ(TLIBErrGet(), ERR_BAD_PARAMETER);
}

}  // namespace

// The group database in a simulated unit: groups created, renamed, changed
// and deleted through the public operations and the database layer, with
// the exact text files they leave (/etc/group and /etc/group_desc, byte for
// byte, and their modes); free gids, system groups, "users", name limits,
// member lists cleaned through the user database, the walk by kind, member
// lists, the mail-submission group, the texts that would split a line, a
// field or a member list, a full disk during the dump, and a cache rebuilt
// from the files it wrote.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "account/user_files_support.h"
#include "support/case_name.h"
#include "support/domain_support.h"
#include "support/files.h"
#include "tavo/group_db.h"
#include "tavosdk/base.h"
#include "tavosdk/group.h"
#include "tavosdk/share.h"
#include "tavosdk/szlist.h"

namespace {

using tavo::testing::ErrText;
using tavo::testing::ReadFile;
using tavo::testing::SetUsers;
using tavo::testing::WriteAccountFiles;
using tavo::testing::WriteFile;

constexpr const char *kGroup = "/etc/group";
constexpr const char *kGroupDesc = "/etc/group_desc";
constexpr const char *kSmbConf = "/usr/tavo/etc/smb.conf";

// The system groups of a small unit (the first line names the next free
// gid, which a read skips).
constexpr const char *kSystemGroups =
    "#$_@GID__INDEX@_$65536$\n"
    "root:x:0:\n"
    "smmsp:x:25:\n"
    "users:x:100:\n";

// Whether the file's permission bits are mode.
::testing::AssertionResult HasMode(const char *path, mode_t mode) {
  struct stat st;
  if (::stat(path, &st) != 0) return ::testing::AssertionFailure() << "stat " << path;
  if ((st.st_mode & 07777) != mode)
    return ::testing::AssertionFailure() << path << " mode " << std::oct << (st.st_mode & 07777);
  return ::testing::AssertionSuccess();
}

class GroupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteAccountFiles();
    ASSERT_EQ(SetUsers({{"alice", "pw1", 1030}, {"bob", "pw2", 1031}}), "");
    WriteGroups(kSystemGroups, "");
    WriteFile(kSmbConf, "[global]\n\tworkgroup = CORP\n\tsecurity = user\n");
    TLIBErrSetCode(0);
  }

  // Writes both files as an editor would, each time with a modification
  // time of its own (the cache's stamps count whole seconds).
  static void WriteGroups(const std::string &groups, const std::string &descs) {
    static time_t when = 1000000000;
    WriteFile(kGroup, groups);
    WriteFile(kGroupDesc, descs);
    when += 10;
    struct utimbuf times = {when, when};
    ASSERT_EQ(::utime(kGroup, &times), 0);
    ASSERT_EQ(::utime(kGroupDesc, &times), 0);
  }

  // Sets group name (gid, members) as new (old null) or in place of old.
  // 0, or the error code.
  static int Set(const char *old, const char *name, int32_t gid, std::vector<const char *> members = {}) {
    members.push_back(nullptr);
    TAVOGROUP *group = nullptr;
    if (TAVOGroupAlloc2(&group, name, gid, members.data()) != 0) return -1;
    const int rc = TAVOGroupSet(old, group);
    std::free(group);
    return rc == 0 ? 0 : static_cast<int>(TLIBErrGet());
  }

  // The group's stored line fields as "name gid m1,m2", or the error code.
  static std::string Get(const char *name) {
    TAVOGROUP *group = nullptr;
    std::string out;
    if (TAVOGroupGet(name, &group) != 0) {
      out = ErrText();
    } else {
      out = std::string(group->szName) + " " + std::to_string(group->gid) + " ";
      for (char **m = group->ppszMembers; *m != nullptr; ++m)
        out += std::string(m == group->ppszMembers ? "" : ",") + *m;
    }
    std::free(group);
    return out;
  }

  // Both text files as they are.
  static std::string Files() { return ReadFile(kGroup) + "--\n" + ReadFile(kGroupDesc); }
};

// ---- Create, rename, delete, the files they leave --------------------------------------------

TEST_F(GroupTest, CreateTakesTheFirstFreeGidAndRewritesBothFiles) {
  ASSERT_EQ(Set(nullptr, "staff", -1), 0) << ErrText();
  EXPECT_EQ(ReadFile(kGroup),
            "#$_@GID__INDEX@_$65537$\n"
            "root:x:0:\n"
            "smmsp:x:25:\n"
            "users:x:100:\n"
            "staff:x:65536:nobody,nobody\n");
  EXPECT_EQ(ReadFile(kGroupDesc), "");
  EXPECT_TRUE(HasMode(kGroup, 0644));
  EXPECT_TRUE(HasMode(kGroupDesc, 0644));
  EXPECT_NE(::access("/etc/group.tmp", F_OK), 0);
  EXPECT_NE(::access("/etc/group_desc.tmp", F_OK), 0);

  ASSERT_EQ(Set(nullptr, "team", -1, {"bob"}), 0) << ErrText();
  EXPECT_EQ(Get("TEAM"), "team 65537 bob");
  EXPECT_EQ(ReadFile(kGroup).substr(0, 24), "#$_@GID__INDEX@_$65538$\n");
  EXPECT_EQ(Set(nullptr, "Team", -1), static_cast<int>(ERR_GROUP_EXISTS));
}

TEST_F(GroupTest, WithoutAnyGroupNoGidIsHandedOut) {
  WriteGroups("#$_@GID__INDEX@_$65536$\n", "");
  const std::string before = Files();
  EXPECT_EQ(Set(nullptr, "staff", -1), static_cast<int>(ERR_BAD_PARAMETER));
  EXPECT_EQ(Files(), before);
}

TEST_F(GroupTest, RenameCarriesTheDescriptionAndDeleteRemovesBoth) {
  WriteGroups(std::string(kSystemGroups) + "staff:x:65536:nobody,alice,nobody\nsales:x:65540:\n",
              "staff:The staff: all of it\nsales:Sales\n");
  ASSERT_EQ(Set("STAFF", "team", 65536, {"alice", "bob"}), 0) << ErrText();
  EXPECT_EQ(ReadFile(kGroup),
            "#$_@GID__INDEX@_$65541$\n"
            "root:x:0:\nsmmsp:x:25:\nusers:x:100:\n"
            "team:x:65536:nobody,alice,bob,nobody\n"
            "sales:x:65540:\n");
  EXPECT_EQ(ReadFile(kGroupDesc), "team:The staff: all of it\nsales:Sales\n");
  EXPECT_EQ(Get("staff"), "tavoerr=0x1800");
  EXPECT_EQ(Get("Team"), "team 65536 alice,bob");
  // Only the letter case changes.
  ASSERT_EQ(Set("team", "Team", 65536, {"alice"}), 0) << ErrText();
  EXPECT_EQ(Get("team"), "Team 65536 alice");
  EXPECT_EQ(Set("ghost", "ghosts", 65541), static_cast<int>(ERR_GROUP_NOT_FOUND));
  EXPECT_EQ(Set("team", "sales", 65536), static_cast<int>(ERR_GROUP_EXISTS));

  const tavo::GroupDbPtr db(TAVOGroupDBOpen());
  ASSERT_NE(db, nullptr) << ErrText();
  ASSERT_EQ(TAVOGroupDBDelete(db.get(), "TEAM", 4), 0) << ErrText();
  EXPECT_EQ(TAVOGroupDBDelete(db.get(), "TEAM", 4), -1);
  EXPECT_EQ(TLIBErrGet(), ERR_GROUP_NOT_FOUND);
  ASSERT_EQ(TAVOGroupDBDump(db.get()), 0) << ErrText();
  EXPECT_EQ(
      Files(),
      "#$_@GID__INDEX@_$65541$\nroot:x:0:\nsmmsp:x:25:\nusers:x:100:\nsales:x:65540:\n--\nsales:Sales\n");
}

TEST_F(GroupTest, SystemGroupsStayAndOnlyTheirMembersChange) {
  {
    const tavo::GroupDbPtr db(TAVOGroupDBOpen());
    ASSERT_NE(db, nullptr) << ErrText();
    EXPECT_EQ(TAVOGroupDBDelete(db.get(), "ROOT", 4), -1);
    EXPECT_EQ(TLIBErrGet(), ERR_GROUP_PROTECTED);
  }
  ASSERT_EQ(Set("smmsp", "smmsp", 25, {"alice"}), 0) << ErrText();
  EXPECT_EQ(ReadFile(kGroup), "#$_@GID__INDEX@_$65536$\nroot:x:0:\nsmmsp:x:25:alice\nusers:x:100:\n");
  const std::string before = Files();
  EXPECT_EQ(Set("users", "users", 100, {"alice"}), static_cast<int>(ERR_GROUP_PROTECTED));
  EXPECT_EQ(Set("root", "admins", 0), static_cast<int>(ERR_GROUP_PROTECTED));
  EXPECT_EQ(Files(), before);
  EXPECT_EQ(Get("root"), "root 0 ");
}

// ---- Names, members and descriptions that would not stay in their place ----------------------

struct RefusedCase {
  const char *name;
  const char *group;
  const char *member;
  uint32_t code;
};

class GroupRefusedTest : public GroupTest, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(GroupRefusedTest, LeavesTheFilesAsTheyWere) {
  const RefusedCase &c = GetParam();
  WriteGroups(std::string(kSystemGroups) + "staff:x:65536:alice\n", "staff:The staff\n");
  const std::string before = Files();
  std::vector<const char *> members;
  if (c.member != nullptr) members.push_back(c.member);
  EXPECT_EQ(Set(nullptr, c.group, -1, members), static_cast<int>(c.code));
  EXPECT_EQ(Set("staff", c.group, 65536, members), static_cast<int>(c.code));
  EXPECT_EQ(Files(), before);
  EXPECT_EQ(Get("staff"), "staff 65536 alice");
}

INSTANTIATE_TEST_SUITE_P(
    Texts, GroupRefusedTest,
    ::testing::Values(RefusedCase{"NameColon", "a:b", nullptr, ERR_BAD_PARAMETER},
                      RefusedCase{"NameComma", "a,b", nullptr, ERR_BAD_PARAMETER},
                      RefusedCase{"NameLineFeed", "a\nroot:x:0:alice", nullptr, ERR_BAD_PARAMETER},
                      RefusedCase{"NameReturn", "a\rb", nullptr, ERR_BAD_PARAMETER},
                      RefusedCase{"MemberColon", "team", "alice:x", ERR_BAD_PARAMETER},
                      RefusedCase{"MemberComma", "team", "alice,bob", ERR_BAD_PARAMETER},
                      RefusedCase{"MemberLineFeed", "team", "alice\nroot:x:0:", ERR_BAD_PARAMETER},
                      RefusedCase{"MemberReturn", "team", "alice\r", ERR_BAD_PARAMETER},
                      RefusedCase{"SixteenCharacters", "abcdefghijklmnop", nullptr, ERR_GROUP_NAME_EMPTY},
                      RefusedCase{"LeadingDash", "-team", nullptr, ERR_GROUP_NAME_EMPTY},
                      RefusedCase{"TrailingBlank", "team ", nullptr, ERR_GROUP_NAME_EMPTY},
                      RefusedCase{"Empty", "", nullptr, ERR_BAD_PARAMETER}),
    tavo::testing::CaseName<RefusedCase>);

TEST_F(GroupTest, FifteenCharactersAreTheLongestName) {
  ASSERT_EQ(Set(nullptr, "abcdefghijklmno", -1), 0) << ErrText();
  ASSERT_EQ(Set(nullptr, "\xc3\xa9quipe-\xc3\xa9t\xc3\xa9-2026", -1), 0)
      << ErrText();  // 15 characters, 18 bytes
  EXPECT_EQ(Get("ABCDEFGHIJKLMNO"), "abcdefghijklmno 65536 ");
}

TEST_F(GroupTest, ADescriptionThatWouldSplitALineIsNotWritten) {
  WriteGroups(std::string(kSystemGroups) + "staff:x:65536:alice\n", "staff:The staff\n");
  const std::string before = Files();
  const tavo::GroupDbPtr db(TAVOGroupDBOpen());
  ASSERT_NE(db, nullptr) << ErrText();
  for (const char *desc : {"staff:x\nroot::0:", "staff:x\r"}) {
    ASSERT_EQ(tavo::SetRecord(db->pGRPDesc, "STAFF", desc), 0);
    EXPECT_EQ(TAVOGroupDBDump(db.get()), -1);
    EXPECT_EQ(TLIBErrGet(), ERR_BAD_PARAMETER);
    EXPECT_EQ(Files(), before);
  }
}

// ---- Members ----------------------------------------------------------------------------------

TEST_F(GroupTest, MembersAreCleanedThroughTheUserDatabase) {
  ASSERT_EQ(Set(nullptr, "team", 70000, {"nobody", "alice", "ALICE", "ghost"}), 0) << ErrText();
  EXPECT_EQ(ReadFile(kGroup).substr(ReadFile(kGroup).find("team")), "team:x:70000:nobody,alice,nobody\n");
  // Gids below 65536 get no "nobody" at the ends.
  ASSERT_EQ(Set("smmsp", "smmsp", 25, {"Bob", "ghost", "nobody"}), 0) << ErrText();
  EXPECT_NE(ReadFile(kGroup).find("\nsmmsp:x:25:bob\n"), std::string::npos) << ReadFile(kGroup);
  // A read drops the "nobody" ends.
  EXPECT_EQ(Get("team"), "team 70000 alice");
}

TEST_F(GroupTest, ListMemberGivesEveryLocalUserForUsers) {
  WriteGroups(std::string(kSystemGroups) + "staff:x:65536:nobody,bob,ghost,nobody\n", "");
  struct Case {
    const char *group;
    std::vector<std::string> members;
  };
  // Every local user: only system uids (below 1024) are left out.
  for (const Case &c : {Case{"users", {"alice", "bob", "nobody"}}, Case{"USERS", {"alice", "bob", "nobody"}},
                        Case{"Staff", {"bob"}}, Case{"root", {}}}) {
    TLIBSZLIST *list = PtlTLIBSzListAlloc(0);
    ASSERT_EQ(TAVOGroupListMember(c.group, &list), 0) << c.group << " " << ErrText();
    std::vector<std::string> got;
    for (uint32_t i = 0; i < list->count; ++i) got.emplace_back(SzTLIBSzListGet(list, static_cast<int>(i)));
    TLIBSzListFree(list);
    EXPECT_EQ(got, c.members) << c.group;
  }
  TLIBSZLIST *list = PtlTLIBSzListAlloc(0);
  EXPECT_EQ(TAVOGroupListMember("ghosts", &list), -1);
  EXPECT_EQ(TLIBErrGet(), ERR_GROUP_NOT_FOUND);
  TLIBSzListFree(list);
}

// ---- Renames in the share lists ----------------------------------------------------------------

// The share cache does not exist before the rename: it is built while the
// old group still exists, so its lists keep "@staff" to be renamed.
TEST_F(GroupTest, RenameReplacesWholeEntriesOfTheShareLists) {
  WriteGroups(std::string(kSystemGroups) + "staff:x:65536:alice\nstaffers:x:65537:bob\n", "");
  WriteFile(kSmbConf,
            "[global]\n\tworkgroup = CORP\n\tsecurity = user\n\n"
            "[public]\n\tpath = /volume1/public\n\tcomment = Public\n\tinvalid users = @staffers\n"
            "\twrite list = @staff,@staffers,alice\n\tread list = @staffers,@staff\n");
  ASSERT_EQ(Set("staff", "team", 65536, {"alice"}), 0) << ErrText();
  TAVOSHAREDB *db = nullptr;
  ASSERT_GE(TAVOShareDBOpen(&db), 0) << ErrText();
  TAVOSHARE *share = nullptr;
  ASSERT_EQ(TAVOShareDBCursorGet(db, &share), 0) << ErrText();
  EXPECT_STREQ(share->szName, "public");
  EXPECT_STREQ(share->szInvalidUsers, "@staffers");
  EXPECT_STREQ(share->szWriteList, "@team,@staffers,alice");
  EXPECT_STREQ(share->szReadList, "@staffers,@team");
  std::free(share);
  TAVOShareDBClose(db);
  const std::string conf = ReadFile(kSmbConf);
  EXPECT_NE(conf.find("@team,@staffers,alice"), std::string::npos) << conf;
  EXPECT_EQ(conf.find("@staff,"), std::string::npos) << conf;
}

// ---- The walk by kind ---------------------------------------------------------------------------

TEST_F(GroupTest, CursorWalksTheKindsAskedFor) {
  tavo::testing::InstallDomainTools();
  tavo::testing::SetDomainJoined(true);
  tavo::testing::SetDomainGroups("CORP\\engineers:x\nCORP\\sales:x\nno separator\n");
  WriteFile(kSmbConf, "[global]\nworkgroup = CORP\nsecurity = domain\n");
  WriteGroups(std::string(kSystemGroups) + "staff:x:65536:\nbig:x:196607:\n", "");
  struct Case {
    int mask;
    int include_system;
    std::set<std::string> names;
  };
  for (const Case &c :
       {Case{1, 0, {"users", "staff", "big"}}, Case{2, 0, {"CORP\\engineers", "CORP\\sales"}},
        Case{3, 1, {"root", "smmsp", "users", "staff", "big", "CORP\\engineers", "CORP\\sales"}}}) {
    const tavo::GroupDbPtr db(TAVOGroupDBOpen());
    ASSERT_NE(db, nullptr) << ErrText();
    std::set<std::string> names;
    TAVOGROUP *group = nullptr;
    while (TAVOGroupDBGetByCursor(db.get(), &group, c.mask, c.include_system) == 0) {
      EXPECT_TRUE(names.insert(group->szName).second) << group->szName;
      EXPECT_EQ(group->type, tavo::IsDomainName(group->szName) ? TAVO_GROUP_DOMAIN : TAVO_GROUP_LOCAL);
    }
    EXPECT_EQ(TLIBErrGet(), ERR_NO_MORE_RECORDS);
    std::free(group);
    EXPECT_EQ(names, c.names) << "mask " << c.mask;
  }
  // Domain groups never reach the text files.
  ASSERT_EQ(Set(nullptr, "team", -1), 0) << ErrText();
  EXPECT_EQ(ReadFile(kGroup).find("CORP"), std::string::npos);
  // A domain that cannot be asked fails the build.
  tavo::testing::SetDomainGroups("Error looking up domain groups\n");
  ASSERT_EQ(std::system("rm -f /tmp/.db.group.*"), 0);
  EXPECT_EQ(TAVOGroupDBOpen(), nullptr);
  EXPECT_EQ(TLIBErrGet(), ERR_FAILED);
}

// ---- The mail-submission group ------------------------------------------------------------------

TEST_F(GroupTest, SmmspFollowsItsMembers) {
  ASSERT_EQ(SetUsers({{"carol", "pw3", 1032}}), "");
  struct Step {
    const char *old_name;
    const char *new_name;
    int operation;
    const char *line;
  };
  for (const Step &s : {Step{nullptr, "alice", TAVO_SMMSP_ADD, "smmsp:x:25:alice"},
                        Step{nullptr, "bob", TAVO_SMMSP_ADD, "smmsp:x:25:alice,bob"},
                        Step{"ALICE", "carol", TAVO_SMMSP_MODIFY, "smmsp:x:25:carol,bob"},
                        Step{"bob", nullptr, TAVO_SMMSP_DELETE, "smmsp:x:25:carol"}}) {
    ASSERT_EQ(TAVOSmmspGroupSet(s.old_name, s.new_name, s.operation), 0) << s.line << " " << ErrText();
    EXPECT_NE(ReadFile(kGroup).find(std::string("\n") + s.line + "\n"), std::string::npos)
        << ReadFile(kGroup);
  }
  EXPECT_EQ(TAVOSmmspGroupSet(nullptr, nullptr, TAVO_SMMSP_ADD), -1);
  EXPECT_EQ(TLIBErrGet(), ERR_BAD_PARAMETER);
  EXPECT_EQ(TAVOSmmspGroupSet("alice", nullptr, TAVO_SMMSP_MODIFY), -1);
  EXPECT_EQ(TAVOSmmspGroupSet("alice", "bob", 4), -1);

  // A unit without the group gets it, with gid 25.
  WriteGroups("#$_@GID__INDEX@_$65536$\nroot:x:0:\nusers:x:100:\n", "");
  ASSERT_EQ(TAVOSmmspGroupSet(nullptr, "alice", TAVO_SMMSP_ADD), 0) << ErrText();
  EXPECT_EQ(ReadFile(kGroup), "#$_@GID__INDEX@_$65536$\nroot:x:0:\nsmmsp:x:25:alice\nusers:x:100:\n");
}

// ---- Cache and files ----------------------------------------------------------------------------

TEST_F(GroupTest, FilesRebuildTheSameCacheAndFollowHandEdits) {
  WriteGroups(std::string(kSystemGroups) + "staff:x:65536:nobody,alice,nobody\n", "staff:The staff\n");
  ASSERT_EQ(Set(nullptr, "team", 70000, {"bob"}), 0) << ErrText();
  ASSERT_EQ(Set("staff", "crew", 65536, {"alice", "bob"}), 0) << ErrText();
  EXPECT_EQ(Files(),
            "#$_@GID__INDEX@_$70001$\nroot:x:0:\nsmmsp:x:25:\nusers:x:100:\n"
            "crew:x:65536:nobody,alice,bob,nobody\nteam:x:70000:nobody,bob,nobody\n--\ncrew:The staff\n");
  // A cache built anew from the files holds the members without the
  // "nobody" ends, and writes them so until a group is set again; from
  // then on the files go round unchanged.
  for (const char *expected : {"#$_@GID__INDEX@_$70001$\nroot:x:0:\nsmmsp:x:25:\nusers:x:100:\n"
                               "crew:x:65536:alice,bob\nteam:x:70000:bob\n--\ncrew:The staff\n",
                               "#$_@GID__INDEX@_$70001$\nroot:x:0:\nsmmsp:x:25:\nusers:x:100:\n"
                               "crew:x:65536:alice,bob\nteam:x:70000:bob\n--\ncrew:The staff\n"}) {
    ASSERT_EQ(std::system("rm -f /tmp/.db.group.*"), 0);
    const tavo::GroupDbPtr db(TAVOGroupDBOpen());
    ASSERT_NE(db, nullptr) << ErrText();
    ASSERT_EQ(TAVOGroupDBDump(db.get()), 0) << ErrText();
    EXPECT_EQ(Files(), expected);
  }
  // A change by hand (a new modification time) is seen at the next open.
  WriteFile(kGroup, ReadFile(kGroup) + "extra:x:70001:bob\n");
  struct utimbuf times = {1000000000, 1000000000};
  ASSERT_EQ(::utime(kGroup, &times), 0);
  EXPECT_EQ(Get("extra"), "extra 70001 bob");
  EXPECT_EQ(Get("crew"), "crew 65536 alice,bob");
}

TEST_F(GroupTest, ACacheLeftHalfBuiltIsBuiltAgain) {
  // What a process killed while creating the cache leaves: its files, empty
  // or without their mark and stamps.
  for (const tavo::GroupStore &store : tavo::kGroupStores) {
    const std::string path = std::string(tavo::kGroupDbPrefix) + store.suffix;
    TAVOBDB *db = TAVOBDbOpen(path.c_str(), O_RDWR | O_CREAT, store.allow_dup ? 1 : 0);
    ASSERT_NE(db, nullptr) << ErrText();
    if (store.member == &TAVOGROUPDB::pGRPName) {
      ASSERT_EQ(TAVOBDbDeprecatedSet(db, 0), 0);
    }
    ASSERT_EQ(TAVOBDbClose(db), 0);
  }
  EXPECT_EQ(Get("users"), "users 100 ");
  EXPECT_EQ(Get("root"), "root 0 ");
}

TEST_F(GroupTest, FullDiskLeavesBothFilesAsTheyWere) {
  // /etc on a small file system of its own, with the account files.
  ASSERT_EQ(::mount("tmpfs", "/etc", "tmpfs", 0, "size=256k,mode=0755"), 0) << errno;
  WriteAccountFiles();
  ASSERT_EQ(std::system("rm -f /tmp/.db.user.* /tmp/.db.group.*"), 0);
  ASSERT_EQ(SetUsers({{"alice", "pw1", 1030}}), "");
  WriteGroups(std::string(kSystemGroups) + "staff:x:65536:alice\n", "staff:The staff\n");
  ASSERT_EQ(Get("staff"), "staff 65536 alice");
  const std::string before = Files();
  {
    FILE *filler = std::fopen("/etc/filler", "w");
    ASSERT_NE(filler, nullptr);
    const std::string block(4096, 'x');
    while (std::fwrite(block.data(), 1, block.size(), filler) == block.size() && std::fflush(filler) == 0) {
    }
    std::fclose(filler);
  }
  EXPECT_EQ(Set(nullptr, "team", -1, {"alice"}), static_cast<int>(ERR_NO_SPACE));
  EXPECT_EQ(Set("staff", "crew", 65536), static_cast<int>(ERR_NO_SPACE));
  EXPECT_EQ(Files(), before);
  EXPECT_NE(::access("/etc/group.tmp", F_OK), 0);
  EXPECT_NE(::access("/etc/group_desc.tmp", F_OK), 0);
  // With room again the cache shows what the files hold.
  ASSERT_EQ(::unlink("/etc/filler"), 0);
  EXPECT_EQ(Get("team"), "tavoerr=0x1800");
  EXPECT_EQ(Get("staff"), "staff 65536 alice");
}

}  // namespace

// The user cache at its own place under /tmp, each case in a fresh unit as
// root, with the four text files written by the test: building, freshness
// (touched files, a rebuild by another process, a deleted store), the dump
// byte for byte and back, domain accounts through the unit's domain-tool
// stand-ins, malformed lines, and the modes and failure behaviour of the
// files the dump and the rebuild write.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "sdk_test_support.h"
#include "support/case_name.h"
#include "support/domain_support.h"
#include "support/files.h"
#include "support/unit.h"
#include "tavo/user_db.h"
#include "tavosdk/account.h"
#include "tavosdk/base.h"
#include "tavosdk/bdb.h"

namespace {

using tavo::testing::FileExists;
using tavo::testing::InChild;
using tavo::testing::ReadFile;
using tavo::testing::WriteFile;

constexpr const char *kPasswd = "/etc/passwd";
constexpr const char *kShadow = "/etc/shadow";
constexpr const char *kMail = "/etc/mail";
constexpr const char *kSmb = "/usr/tavo/etc/private/smbpasswd";
constexpr const char *kCurUid = "/etc/curUID.conf";
constexpr const char *kSmbConf = "/usr/tavo/etc/smb.conf";
constexpr const char *kHash = "0123456789ABCDEF0123456789ABCDEF";

// The four text files of a unit.
struct TextFiles {
  std::string passwd;
  std::string shadow;
  std::string mail;
  std::string smb;
};

void WriteTextFiles(const TextFiles &files) {
  WriteFile(kPasswd, files.passwd);
  WriteFile(kShadow, files.shadow, 0600);
  WriteFile(kMail, files.mail);
  WriteFile(kSmb, files.smb, 0600);
}

// root and 36 users (uids 1024 to 1059, every third with an expiry, every
// other with an address) plus "Alice" (uid 1100), each file already in the
// dump's own form and uid order.
TextFiles ManyUsers() {
  TextFiles f;
  f.passwd = "root:x:0:0:root:/root:/bin/sh\n";
  f.shadow = "root:$1$abcdefgh$0123456789abcdefghijkl:19000:0:99999:7:::\n";
  f.mail = "# record user email\n";
  auto add = [&f](const std::string &name, int uid, bool expiry, bool mail) {
    const std::string id = std::to_string(uid);
    f.passwd += name + ":x:" + id + ":100:user " + id + ":/home/" + name + ":/bin/sh\n";
    f.shadow += name + ":$1$salt" + id + "$hashhashhashhashhashha:19" + id.substr(1) +
                ":0:99999:7::" + (expiry ? "20" + id.substr(1) + ":" : ":") + "\n";
    if (mail) f.mail += name + "=\"" + name + "@example.com\"\n";
    f.smb += name + ":" + id + ":" + kHash + ":" + kHash + ":[U          ]:LCT-5F5E10" + id.substr(2) + ":\n";
  };
  for (int i = 0; i < 36; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "user%02d", i + 1);
    add(name, 1024 + i, i % 3 == 0, i % 2 == 0);
  }
  add("Alice", 1100, false, true);
  return f;
}

// A handle on the cache, closed at the end of the case.
struct Db {
  TAVOUSERDB *db = nullptr;
  ~Db() { TAVOUserDBClose(db); }
  int Open() { return TAVOUserDBOpenFile(&db, tavo::kUserDbPrefix); }
};

// Every user record of a store (bookkeeping records left out), in key order.
using Records = std::vector<std::pair<std::string, std::string>>;
Records Walk(TAVOBDB *store) {
  Records out;
  void *key = nullptr;
  uint32_t key_cap = 0;
  void *value = nullptr;
  uint32_t value_cap = 0;
  EXPECT_EQ(TAVOBDbCursorSetType(store, TAVO_BDB_CURSOR_FIRST), 0);
  while (TAVOBDbCursorGet(store, 1, &key, &key_cap, &value, &value_cap) == 0) {
    out.emplace_back(std::string(static_cast<char *>(key), key_cap),
                     std::string(static_cast<char *>(value), value_cap));
    EXPECT_EQ(TAVOBDbCursorSetType(store, TAVO_BDB_CURSOR_NEXT), 0);
  }
  EXPECT_EQ(TLIBErrGet(), ERR_NO_MORE_RECORDS);
  std::free(key);
  std::free(value);
  return out;
}

std::map<std::string, Records> Snapshot(TAVOUSERDB *db) {
  std::map<std::string, Records> all;
  for (const tavo::UserStore &store : tavo::kUserStores) all[store.suffix] = Walk(db->*store.member);
  return all;
}

std::string Get(TAVOBDB *store, const std::string &key) {
  std::string value;
  if (tavo::GetRecord(store, key, value) < 0) return "<absent>";
  return value;
}

// Moves the modification time of path by seconds, leaving its content.
void Touch(const std::string &path, int seconds = 100) {
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0) << path;
  struct timespec times[2] = {st.st_atim, st.st_mtim};
  times[1].tv_sec += seconds;
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

mode_t ModeOf(const std::string &path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// ---- Building and freshness ---------------------------------------------------

TEST(UserDb, OpenBuildsTheCacheThenFindsItCurrent) {
  const TextFiles files = ManyUsers();
  WriteTextFiles(files);
  {
    Db db;
    ASSERT_EQ(db.Open(), 1) << std::hex << TLIBErrGet();
    EXPECT_EQ(Get(db.db->pPWDName, "USER07"), "user07:x:1030:100:user 1030:/home/user07:/bin/sh");
    EXPECT_EQ(Get(db.db->pPWDName, "ALICE"), "Alice:x:1100:100:user 1100:/home/Alice:/bin/sh");
    EXPECT_EQ(Get(db.db->pPWDUID, "001100"), "ALICE");
    EXPECT_EQ(Get(db.db->pPWDUID, "000000"), "ROOT");
    EXPECT_EQ(Get(db.db->pPWDMail, "USER01"), "user01=\"user01@example.com\"");
    EXPECT_EQ(Get(db.db->pPWDMail, "USER02"), "<absent>");
    EXPECT_EQ(Get(db.db->pPWDSMB, "USER03"),
              std::string("user03:1026:") + kHash + ":" + kHash + ":[U          ]:LCT-5F5E1026:");
    EXPECT_EQ(Get(db.db->pPWDShadow, "USER01"),
              "user01:$1$salt1024$hashhashhashhashhashha:19024:0:99999:7::20024:");
    EXPECT_EQ(Walk(db.db->pPWDUID).size(), 38u);
  }
  Db again;
  ASSERT_EQ(again.Open(), 0);
  EXPECT_EQ(TAVOUserDBCheckAndRebuild(&again.db), 0);
  TAVOUSERDB *opened = TAVOUserDBOpen();
  ASSERT_NE(opened, nullptr);
  EXPECT_EQ(Get(opened->pPWDName, "USER36"), "user36:x:1059:100:user 1059:/home/user36:/bin/sh");
  TAVOUserDBClose(opened);
}

// Each text file changed behind the cache, by its time alone or with a new
// line, makes the next check rebuild the cache from the files.
struct TouchCase {
  const char *name;
  const char *path;
  const char *append;  // a line added to the file, or null
  TAVOBDB *TAVOUSERDB::*store;
  const char *key;
  const char *value;  // the record then read from store
};

class UserDbTouch : public ::testing::TestWithParam<TouchCase> {};

TEST_P(UserDbTouch, ChangedFileRebuilds) {
  const TouchCase &c = GetParam();
  WriteTextFiles(ManyUsers());
  Db db;
  ASSERT_EQ(db.Open(), 1);
  if (c.append != nullptr) WriteFile(c.path, ReadFile(c.path) + c.append + "\n");
  Touch(c.path);
  TAVOUSERDB *before = db.db;
  ASSERT_EQ(TAVOUserDBCheckAndRebuild(&db.db), 1) << std::hex << TLIBErrGet();
  EXPECT_NE(db.db, before);
  EXPECT_EQ(Get(db.db->*c.store, c.key), c.value);
  EXPECT_EQ(TAVOUserDBCheckAndRebuild(&db.db), 0);
  EXPECT_FALSE(FileExists("/tmp/.db.user.tmp.name"));
}

INSTANTIATE_TEST_SUITE_P(
    UserDb, UserDbTouch,
    ::testing::Values(TouchCase{"passwd_time", kPasswd, nullptr, &TAVOUSERDB::pPWDUID, "001024", "USER01"},
                      TouchCase{"shadow_time", kShadow, nullptr, &TAVOUSERDB::pPWDShadow, "ROOT",
                                "root:$1$abcdefgh$0123456789abcdefghijkl:19000:0:99999:7:::"},
                      TouchCase{"passwd_line", kPasswd, "late:x:2000:100::/home/late:/bin/sh",
                                &TAVOUSERDB::pPWDUID, "002000", "LATE"},
                      TouchCase{"mail_line", kMail, "user02=\"two@example.com\"", &TAVOUSERDB::pPWDMail,
                                "USER02", "user02=\"two@example.com\""},
                      TouchCase{"smbpasswd_line", kSmb, "late:2000:X:Y:[U          ]:LCT-00000000:",
                                &TAVOUSERDB::pPWDSMB, "LATE", "late:2000:X:Y:[U          ]:LCT-00000000:"}),
    tavo::testing::CaseName<TouchCase>);

TEST(UserDb, RebuildByAnotherProcessIsSeenThroughTheMark) {
  WriteTextFiles(ManyUsers());
  Db db;
  ASSERT_EQ(db.Open(), 1);
  EXPECT_EQ(TAVOBDbDeprecatedGet(db.db->pPWDName), 0);
  InChild([] {
    WriteFile(kPasswd, ReadFile(kPasswd) + "late:x:2000:100::/home/late:/bin/sh\n");
    Touch(kPasswd);
    TAVOUSERDB *other = TAVOUserDBOpen();
    ASSERT_NE(other, nullptr) << std::hex << TLIBErrGet();
    EXPECT_EQ(Get(other->pPWDUID, "002000"), "LATE");
    TAVOUserDBClose(other);
  });
  // The old files, still held here, now say they were replaced.
  EXPECT_EQ(TAVOBDbDeprecatedGet(db.db->pPWDName), 1);
  EXPECT_EQ(Get(db.db->pPWDUID, "002000"), "<absent>");
  ASSERT_EQ(TAVOUserDBCheckAndRebuild(&db.db), 1) << std::hex << TLIBErrGet();
  EXPECT_EQ(Get(db.db->pPWDUID, "002000"), "LATE");
  EXPECT_EQ(TAVOBDbDeprecatedGet(db.db->pPWDName), 0);
}

TEST(UserDb, DeletedStoreFileIsRecreatedAndTheCacheRebuilt) {
  const TextFiles files = ManyUsers();
  WriteTextFiles(files);
  {
    Db db;
    ASSERT_EQ(db.Open(), 1);
  }
  // A user added since: the whole cache is built again.
  WriteFile(kPasswd, files.passwd + "late:x:2000:100::/home/late:/bin/sh\n");
  ASSERT_EQ(unlink("/tmp/.db.user.shadow"), 0);
  Db db;
  ASSERT_EQ(db.Open(), 1) << std::hex << TLIBErrGet();
  EXPECT_EQ(Get(db.db->pPWDShadow, "USER05"), "user05:$1$salt1028$hashhashhashhashhashha:19028:0:99999:7:::");
  EXPECT_EQ(Get(db.db->pPWDUID, "002000"), "LATE");
  // Rebuilt over the old records, not added to them: one uid record each.
  EXPECT_EQ(Walk(db.db->pPWDUID).size(), 39u);
  ASSERT_EQ(TAVOUserDBDump(db.db), 0) << std::hex << TLIBErrGet();
  EXPECT_EQ(ReadFile(kShadow), files.shadow);
}

// ---- Malformed lines ---------------------------------------------------------

struct LineCase {
  const char *name;
  const char *line;  // added to /etc/passwd
  int opened;        // result of the open
  int error;         // the code of a failed open
};

class UserDbPasswdLine : public ::testing::TestWithParam<LineCase> {};

TEST_P(UserDbPasswdLine, Build) {
  const LineCase &c = GetParam();
  TextFiles files = ManyUsers();
  files.passwd += std::string(c.line) + "\n";
  WriteTextFiles(files);
  Db db;
  EXPECT_EQ(db.Open(), c.opened);
  if (c.opened < 0) {
    EXPECT_EQ(TLIBErrGet(), c.error);
    EXPECT_EQ(db.db, nullptr);
    // Nothing half-built is left for the next open to take as current.
    EXPECT_EQ(TAVOUserDBOpen(), nullptr);
    EXPECT_EQ(TLIBErrGet(), c.error);
  } else {
    EXPECT_EQ(Walk(db.db->pPWDUID).size(), 38u);
  }
}

INSTANTIATE_TEST_SUITE_P(
    UserDb, UserDbPasswdLine,
    ::testing::Values(LineCase{"uid_abc", "bad:x:abc:100::/home/bad:/bin/sh", -1, ERR_BAD_FORMAT},
                      LineCase{"comment", "#bad:x:abc:100::/home/bad:/bin/sh", 1, 0},
                      LineCase{"two_fields", "short:x", 1, 0}, LineCase{"no_colon", "nothing here", 1, 0}),
    tavo::testing::CaseName<LineCase>);

// A text file that cannot be read is never taken for an empty one: the
// build fails rather than leave every user without a password line.
TEST(UserDb, UnreadableTextFileFailsTheBuild) {
  WriteTextFiles(ManyUsers());
  ASSERT_EQ(unlink(kShadow), 0);
  ASSERT_EQ(mkdir(kShadow, 0700), 0);
  Db db;
  EXPECT_EQ(db.Open(), -1);
  EXPECT_EQ(TLIBErrGet(), ERR_OPEN_FAILED);
  EXPECT_EQ(db.db, nullptr);
}

TEST(UserDb, ShadowLineWithoutSeparatorIsSkippedAndNotLogged) {
  TextFiles files = ManyUsers();
  files.shadow += "$1$secretsalt$secrethashsecrethash\n";
  WriteTextFiles(files);
  Db db;
  ASSERT_EQ(db.Open(), 1);
  EXPECT_EQ(Walk(db.db->pPWDShadow).size(), 38u);
  EXPECT_TRUE(tavo::testing::SyslogHas("/etc/shadow format error"));
  EXPECT_FALSE(tavo::testing::SyslogHas("secrethash"));
}

// ---- The dump ------------------------------------------------------------------

TEST(UserDb, DumpWritesTheFilesInUidOrder) {
  // Out of order, with a comment, a user without address or smbpasswd line.
  WriteTextFiles({
      "zed:x:1500:100:Zed, the last:/home/zed:/bin/csh\n"
      "# a comment\n"
      "amy:x:1025:100:amy:/home/amy:/bin/sh\n"
      "root:x:0:0:root:/root:/bin/sh\n",
      "amy:$1$aa$bb:19500:0:99999:7::21000:\n"
      "zed:$1$cc$dd:19600:0:99999:7:::\n"
      "root:*:19000:0:99999:7:::\n",
      "# record user email\n"
      "zed=\"zed@example.com\"\n",
      "zed:1500:AAAA:BBBB:[U          ]:LCT-00000001:\n"
      "amy:1025:CCCC:DDDD:[U          ]:LCT-00000002:\n",
  });
  Db db;
  ASSERT_EQ(db.Open(), 1);
  ASSERT_EQ(TAVOUserDBDump(db.db), 0) << std::hex << TLIBErrGet();
  EXPECT_EQ(ReadFile(kPasswd),
            "root:x:0:0:root:/root:/bin/sh\n"
            "amy:x:1025:100:amy:/home/amy:/bin/sh\n"
            "zed:x:1500:100:Zed, the last:/home/zed:/bin/csh\n");
  EXPECT_EQ(ReadFile(kShadow),
            "root:*:19000:0:99999:7:::\n"
            "amy:$1$aa$bb:19500:0:99999:7::21000:\n"
            "zed:$1$cc$dd:19600:0:99999:7:::\n");
  EXPECT_EQ(ReadFile(kMail),
            "# record user email\n"
            "zed=\"zed@example.com\"\n");
  EXPECT_EQ(ReadFile(kSmb),
            "amy:1025:CCCC:DDDD:[U          ]:LCT-00000002:\n"
            "zed:1500:AAAA:BBBB:[U          ]:LCT-00000001:\n");
  EXPECT_EQ(ReadFile(kCurUid), "UID=1500\n");
  // The dump restamped the cache: still current.
  EXPECT_EQ(TAVOUserDBCheckAndRebuild(&db.db), 0);
  for (const char *path : {kPasswd, kShadow, kMail, kSmb})
    EXPECT_FALSE(FileExists(std::string(path) + ".tmp"));
}

TEST(UserDb, DumpAndRebuildRoundTrip) {
  const TextFiles files = ManyUsers();
  WriteTextFiles(files);
  std::map<std::string, Records> before;
  {
    Db db;
    ASSERT_EQ(db.Open(), 1);
    before = Snapshot(db.db);
    ASSERT_EQ(TAVOUserDBDump(db.db), 0) << std::hex << TLIBErrGet();
  }
  EXPECT_EQ(ReadFile(kPasswd), files.passwd);
  EXPECT_EQ(ReadFile(kShadow), files.shadow);
  EXPECT_EQ(ReadFile(kMail), files.mail);
  EXPECT_EQ(ReadFile(kSmb), files.smb);
  // The largest uid, not the number of users (38).
  EXPECT_EQ(ReadFile(kCurUid), "UID=1100\n");
  ASSERT_EQ(TAVOUserDBRebuild(), 0) << std::hex << TLIBErrGet();
  Db db;
  ASSERT_EQ(db.Open(), 0);
  EXPECT_EQ(Snapshot(db.db), before);
}

TEST(UserDb, DumpKeepsOtherCurUidSettings) {
  WriteTextFiles(ManyUsers());
  WriteFile(kCurUid, "GID=100\nUID=7\n", 0666);
  Db db;
  ASSERT_EQ(db.Open(), 1);
  ASSERT_EQ(TAVOUserDBDump(db.db), 0) << std::hex << TLIBErrGet();
  EXPECT_EQ(ReadFile(kCurUid), "GID=100\nUID=1100\n");
  EXPECT_EQ(ModeOf(kCurUid), 0644u);
}

// The files the dump writes and the cache's files have their modes whatever
// the umask; the password caches and files are readable by root only.
class UserDbModes : public ::testing::TestWithParam<mode_t> {};

TEST_P(UserDbModes, DumpAndCache) {
  WriteTextFiles(ManyUsers());
  const mode_t saved = umask(GetParam());
  Db db;
  ASSERT_EQ(db.Open(), 1) << std::hex << TLIBErrGet();
  for (const tavo::UserStore &store : tavo::kUserStores)
    EXPECT_EQ(ModeOf(std::string(tavo::kUserDbPrefix) + store.suffix), store.root_only ? 0600u : 0644u)
        << store.suffix;
  // A fresh unit may lack the smbpasswd file's directory.
  ASSERT_EQ(unlink(kSmb), 0);
  ASSERT_EQ(rmdir("/usr/tavo/etc/private"), 0);
  ASSERT_EQ(TAVOUserDBDump(db.db), 0) << std::hex << TLIBErrGet();
  EXPECT_EQ(ModeOf("/usr/tavo/etc/private"), 0700u);
  EXPECT_EQ(ModeOf(kPasswd), 0644u);
  EXPECT_EQ(ModeOf(kMail), 0644u);
  EXPECT_EQ(ModeOf(kShadow), 0600u);
  EXPECT_EQ(ModeOf(kSmb), 0600u);
  EXPECT_EQ(ModeOf(kCurUid), 0644u);
  // A rebuild's files, moved into place, keep theirs too.
  Touch(kShadow);
  ASSERT_EQ(TAVOUserDBCheckAndRebuild(&db.db), 1) << std::hex << TLIBErrGet();
  for (const tavo::UserStore &store : tavo::kUserStores)
    EXPECT_EQ(ModeOf(std::string(tavo::kUserDbPrefix) + store.suffix), store.root_only ? 0600u : 0644u)
        << store.suffix;
  umask(saved);
}

INSTANTIATE_TEST_SUITE_P(UserDb, UserDbModes, ::testing::Values(mode_t{0}, mode_t{077}));

// A dump that fails before its renames leaves every text file as it was.
TEST(UserDb, FailedDumpLeavesTheFilesAlone) {
  const TextFiles files = ManyUsers();
  WriteTextFiles(files);
  Db db;
  ASSERT_EQ(db.Open(), 1);
  ASSERT_EQ(tavo::DeleteRecord(db.db->pPWDName, "USER01"), 0);
  ASSERT_EQ(mkdir("/etc/shadow.tmp", 0700), 0);
  EXPECT_EQ(TAVOUserDBDump(db.db), -1);
  EXPECT_EQ(TLIBErrGet(), ERR_REMOVE_FAILED);  // the directory stays; so does the failure
  EXPECT_EQ(ReadFile(kPasswd), files.passwd);
  EXPECT_EQ(ReadFile(kShadow), files.shadow);
  EXPECT_EQ(ReadFile(kMail), files.mail);
  EXPECT_EQ(ReadFile(kSmb), files.smb);
  EXPECT_FALSE(FileExists("/etc/passwd.tmp"));
  EXPECT_FALSE(FileExists(std::string(kSmb) + ".tmp"));
}

// ... and the cache keeps the change and stays current, so that the next
// dump writes it.
TEST(UserDb, DumpOnAFullFileSystemLeavesTheFilesAlone) {
  const TextFiles files = ManyUsers();
  WriteTextFiles(files);
  {
    Db db;
    ASSERT_EQ(db.Open(), 1);
    ASSERT_EQ(mount("tmpfs", "/usr/tavo/etc/private", "tmpfs", 0, "size=16k,mode=0700"), 0);
    WriteFile(kSmb, files.smb, 0600);
    tavo::testing::FillFileSystem("/usr/tavo/etc/private/fill");
    ASSERT_EQ(TAVOUserDBDelete(db.db, "USER07"), 0) << std::hex << TLIBErrGet();
    EXPECT_EQ(TAVOUserDBDump(db.db), -1);
    EXPECT_EQ(TLIBErrGet(), ERR_NO_SPACE);
    EXPECT_EQ(ReadFile(kPasswd), files.passwd);
    EXPECT_EQ(ReadFile(kShadow), files.shadow);
    EXPECT_EQ(ReadFile(kSmb), files.smb);
    EXPECT_FALSE(FileExists(std::string(kSmb) + ".tmp"));
    EXPECT_FALSE(FileExists("/etc/passwd.tmp"));
  }
  Db again;
  ASSERT_EQ(again.Open(), 0);
  EXPECT_EQ(TAVOUserDBCheckAndRebuild(&again.db), 0);
  EXPECT_EQ(Get(again.db->pPWDName, "USER07"), "<absent>");
  ASSERT_EQ(unlink("/usr/tavo/etc/private/fill"), 0);
  ASSERT_EQ(TAVOUserDBDump(again.db), 0) << std::hex << TLIBErrGet();
  EXPECT_EQ(ReadFile(kPasswd).find("user07:"), std::string::npos);
  EXPECT_NE(ReadFile(kPasswd).find("user08:"), std::string::npos);
}

// Store files left without their stamps (a process killed while it built
// them) are built again at the next open instead of being used empty.
TEST(UserDb, ACacheLeftHalfBuiltIsBuiltAgain) {
  WriteTextFiles(ManyUsers());
  for (const tavo::UserStore &store : tavo::kUserStores) {
    const std::string path = std::string(tavo::kUserDbPrefix) + store.suffix;
    TAVOBDB *made = TAVOBDbOpen(path.c_str(), O_RDWR | O_CREAT, store.allow_dup ? 1 : 0);
    ASSERT_NE(made, nullptr) << path;
    if (store.member == &TAVOUSERDB::pPWDName) {
      ASSERT_EQ(TAVOBDbDeprecatedSet(made, 0), 0);
    }
    ASSERT_EQ(TAVOBDbClose(made), 0);
  }
  TAVOUSERDB *db = TAVOUserDBOpen();
  ASSERT_NE(db, nullptr) << std::hex << TLIBErrGet();
  EXPECT_EQ(Get(db->pPWDName, "USER07"), "user07:x:1030:100:user 1030:/home/user07:/bin/sh");
  EXPECT_EQ(Get(db->pPWDUID, "001100"), "ALICE");
  TAVOUserDBClose(db);
}

TEST(UserDb, LinkPlantedAtATemporaryNameIsNotFollowed) {
  const TextFiles files = ManyUsers();
  WriteTextFiles(files);
  WriteFile("/tmp/victim", "precious\n");
  ASSERT_EQ(symlink("/tmp/victim", "/etc/shadow.tmp"), 0);
  ASSERT_EQ(symlink("/tmp/victim", "/etc/passwd.tmp"), 0);
  Db db;
  ASSERT_EQ(db.Open(), 1);
  ASSERT_EQ(TAVOUserDBDump(db.db), 0) << std::hex << TLIBErrGet();
  EXPECT_EQ(ReadFile("/tmp/victim"), "precious\n");
  EXPECT_EQ(ReadFile(kShadow), files.shadow);
  struct stat st;
  ASSERT_EQ(lstat(kShadow, &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
}

TEST(UserDb, StaleRebuildTemporariesAreNotMovedIntoPlace) {
  WriteTextFiles(ManyUsers());
  Db db;
  ASSERT_EQ(db.Open(), 1);
  {
    // What an interrupted rebuild left: a cache of one stale user.
    TAVOUSERDB *stale = nullptr;
    WriteFile(kPasswd, "ghost:x:3000:100::/:/bin/sh\n");
    ASSERT_EQ(TAVOUserDBOpenFile(&stale, tavo::kUserDbTmpPrefix), 1);
    TAVOUserDBClose(stale);
  }
  WriteFile(kPasswd, ManyUsers().passwd);
  Touch(kPasswd);
  ASSERT_EQ(TAVOUserDBCheckAndRebuild(&db.db), 1) << std::hex << TLIBErrGet();
  EXPECT_EQ(Get(db.db->pPWDUID, "003000"), "<absent>");
  EXPECT_EQ(Get(db.db->pPWDUID, "001024"), "USER01");
}

// ---- Domain accounts -----------------------------------------------------------

struct DomainCase {
  const char *name;
  const char *smb_conf;  // null: no smb.conf
  bool joined;
  bool loaded;
  std::vector<std::string> calls;
};

class UserDbDomain : public ::testing::TestWithParam<DomainCase> {};

TEST_P(UserDbDomain, Load) {
  const DomainCase &c = GetParam();
  tavo::testing::InstallDomainTools();
  tavo::testing::SetDomainJoined(c.joined);
  tavo::testing::SetDomainUsers("CORP\\alice:\nCORP\\Bob:x:\nno separator here\n");
  if (c.smb_conf != nullptr) WriteFile(kSmbConf, c.smb_conf);
  WriteTextFiles(ManyUsers());
  Db db;
  ASSERT_EQ(db.Open(), 1) << std::hex << TLIBErrGet();
  EXPECT_EQ(Get(db.db->pPWDName, "CORP\\ALICE"), c.loaded ? "CORP\\alice:x:-1:-1:::" : "<absent>");
  EXPECT_EQ(Get(db.db->pPWDName, "CORP\\BOB:X"), c.loaded ? "CORP\\Bob:x:x:-1:-1:::" : "<absent>");
  EXPECT_EQ(Walk(db.db->pPWDName).size(), c.loaded ? 40u : 38u);
  EXPECT_EQ(Walk(db.db->pPWDUID).size(), 38u);
  EXPECT_EQ(tavo::testing::DomainCalls(), c.calls);
  // Domain accounts never reach the text files.
  ASSERT_EQ(TAVOUserDBDump(db.db), 0);
  EXPECT_EQ(ReadFile(kPasswd), ManyUsers().passwd);
}

INSTANTIATE_TEST_SUITE_P(
    UserDb, UserDbDomain,
    ::testing::Values(DomainCase{"no_smb_conf", nullptr, true, false, {}},
                      DomainCase{
                          "security_user", "[global]\nsecurity = user\nworkgroup = CORP\n", true, false, {}},
                      DomainCase{"domain_joined",
                                 "[global]\nworkgroup = CORP\nsecurity = domain\n",
                                 true,
                                 true,
                                 {"net [rpc] [testjoin]", "wbinfo [-u]"}},
                      DomainCase{"ads_joined",
                                 "[global]\nsecurity = ads\nrealm = CORP.EXAMPLE\n",
                                 true,
                                 true,
                                 {"net [ads] [testjoin]", "wbinfo [-u]"}},
                      DomainCase{"domain_not_joined",
                                 "[global]\nworkgroup = CORP\nsecurity = domain\n",
                                 false,
                                 false,
                                 {"net [rpc] [testjoin]"}}),
    tavo::testing::CaseName<DomainCase>);

TEST(UserDb, DomainLookupErrorFailsTheBuild) {
  tavo::testing::InstallDomainTools();
  tavo::testing::SetDomainJoined(true);
  tavo::testing::SetDomainUsers("CORP\\alice:\nError looking up domain users\n");
  WriteFile(kSmbConf, "[global]\nworkgroup = CORP\nsecurity = domain\n");
  WriteTextFiles(ManyUsers());
  Db db;
  EXPECT_EQ(db.Open(), -1);
  EXPECT_EQ(TLIBErrGet(), ERR_FAILED);
  EXPECT_TRUE(tavo::testing::SyslogHas("Error looking up domain users"));
}

}  // namespace

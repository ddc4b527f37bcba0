// The share database in a unit: built from smb.conf with its user lists
// cleaned through the account databases, changed record by record, and
// written back to smb.conf in its fixed line order, which the file server's
// own reader (testparm) accepts with the same shares, paths and lists.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "account/user_files_support.h"
#include "support/files.h"
#include "support/unit.h"
#include "tavo/share_db.h"
#include "tavosdk/base.h"
#include "tavosdk/bdb.h"
#include "tavosdk/share.h"
#include "tavosdk/szlist.h"

namespace {

using tavo::testing::ReadFile;
using tavo::testing::WriteFile;

constexpr const char *kSmbConf = "/usr/tavo/etc/smb.conf";
constexpr const char *kSmbConfTmp = "/usr/tavo/etc/smb.conf.tmp";
constexpr const char *kStore = "/tmp/.db.tavoshare";

// smb.conf as an administrator left it: a reserved section with a comment
// and a blank line, shares typed by their words or by "@users" in a list,
// a share without a path, a share holding a comment line, and a value
// continued on the next line.
constexpr const char *kSmbConfText =
    "[global]\n"
    "\tworkgroup = HOMENET\n"
    "\tsecurity = user\n"
    "\t# the unit's own settings\n"
    "\tserver string = Cellarbox\n"
    "\n"
    "[Public]\n"
    "\tpath = /volume1/public\n"
    "\tguest ok = yes\n"
    "\twriteable = yes\n"
    "[photos]\n"
    "\tcomment = \"Family photos\"\n"
    "\tpath=/volume1/photos\n"
    "\tguest ok = no\n"
    "\twriteable = no\n"
    "\tbrowseable = no\n"
    "\twrite list = @users,alice,ghost\n"
    "\tread list = bob,nobody,BOB,@nogroup\n"
    "[Locked]\n"
    "\tpath = /volume1/locked\n"
    "\tguest ok = yes\n"
    "\twriteable = yes\n"
    "\tinvalid users = @users\n"
    "\twrite list = @users\n"
    "[NoPath]\n"
    "\tcomment = lost\n"
    "[Commented]\n"
    "\tpath = /volume1/commented\n"
    "\t# a comment line drops the share\n"
    "[music]\n"
    "\tpath = /volume1/\\\n"
    "music\n"
    "\tguest ok = yes\n"
    "\twriteable = no\n";

// What the dump writes from it: the reserved section first (its lines
// tab-led, the comment and the blank line kept), then the shares in key
// order, lists between nobody entries, valid users (read list, then write
// list) de-duplicated in hash order (bob, alice, @users).
constexpr const char *kDumped =
    "[global]\n"
    "\tworkgroup = HOMENET\n"
    "\tsecurity = user\n"
    "\t# the unit's own settings\n"
    "\tserver string = Cellarbox\n"
    "\t\n"
    "[Locked]\n"
    "\tinvalid users=nobody,@users,nobody\n"
    "\tvalid users=nobody,@users,nobody\n"
    "\tcomment=\"\"\n"
    "\tpath=/volume1/locked\n"
    "\tguest ok=no\n"
    "\tbrowseable=yes\n"
    "\tread list=nobody,nobody\n"
    "\twrite list=nobody,@users,nobody\n"
    "\twriteable=no\n"
    "[music]\n"
    "\tinvalid users=nobody,nobody\n"
    "\tvalid users=nobody,nobody\n"
    "\tcomment=\"\"\n"
    "\tpath=/volume1/music\n"
    "\tguest ok=yes\n"
    "\tbrowseable=yes\n"
    "\tread list=nobody,nobody\n"
    "\twrite list=nobody,nobody\n"
    "\twriteable=no\n"
    "[photos]\n"
    "\tinvalid users=nobody,nobody\n"
    "\tvalid users=nobody,bob,alice,@users,nobody\n"
    "\tcomment=\"Family photos\"\n"
    "\tpath=/volume1/photos\n"
    "\tguest ok=yes\n"
    "\tbrowseable=no\n"
    "\tread list=nobody,bob,nobody\n"
    "\twrite list=nobody,@users,alice,nobody\n"
    "\twriteable=yes\n"
    "[Public]\n"
    "\tinvalid users=nobody,nobody\n"
    "\tvalid users=nobody,nobody\n"
    "\tcomment=\"\"\n"
    "\tpath=/volume1/public\n"
    "\tguest ok=yes\n"
    "\tbrowseable=yes\n"
    "\tread list=nobody,nobody\n"
    "\twrite list=nobody,nobody\n"
    "\twriteable=yes\n";

std::string Err() {
  char buf[32];
  std::snprintf(buf, sizeof buf, "tavoerr=0x%04X", static_cast<unsigned>(TLIBErrGet()));
  return buf;
}

// The values of a share as a test compares them.
struct Share {
  std::string comment, path, invalid, write, read;
  int type = 0;
  int browseable = 0;
  bool operator==(const Share &) const = default;
};

std::ostream &operator<<(std::ostream &os, const Share &s) {
  return os << "{comment=" << s.comment << " path=" << s.path << " invalid=" << s.invalid
            << " write=" << s.write << " read=" << s.read << " type=" << s.type
            << " browseable=" << s.browseable << "}";
}

// Every share of the store by name, walked with the cursor.
std::map<std::string, Share> Shares(TAVOSHAREDB *db) {
  std::map<std::string, Share> out;
  TAVOSHARE *share = nullptr;
  if (TAVOBDbCursorSetType(db, TAVO_BDB_CURSOR_FIRST) != 0) return out;
  while (TAVOShareDBCursorGet(db, &share) == 0) {
    out[share->szName] = Share{share->szComment,  share->szPath, share->szInvalidUsers, share->szWriteList,
                               share->szReadList, share->fType,  share->browseable};
    (void)TAVOBDbCursorSetType(db, TAVO_BDB_CURSOR_NEXT);
  }
  EXPECT_EQ(TLIBErrGet(), ERR_NO_MORE_RECORDS);
  TAVOShareFree(share);
  return out;
}

// A template whose strings point at s's.
TAVOSHARE Template(const char *name, Share &s) {
  TAVOSHARE t{};
  t.szName = const_cast<char *>(name);
  t.szComment = s.comment.data();
  t.szPath = s.path.data();
  t.szInvalidUsers = s.invalid.data();
  t.szWriteList = s.write.data();
  t.szReadList = s.read.data();
  t.fType = s.type;
  t.browseable = s.browseable;
  return t;
}

// The sections testparm reports for a file: section -> parameter -> value.
using Parsed = std::map<std::string, std::map<std::string, std::string>>;

// Runs the file server's reader on path (directly, no shell). Its status,
// complaints and the sections it read.
struct Testparm {
  int status = -1;
  std::string err;
  Parsed sections;
};

Testparm RunTestparm(const std::string &path) {
  const tavo::testing::RunResult r = tavo::testing::Run({"testparm", "-s", path});
  Testparm out{r.status, r.err, {}};
  std::istringstream in(r.out);
  std::string line, section;
  while (std::getline(in, line)) {
    if (line.size() > 2 && line[0] == '[' && line.back() == ']') {
      section = line.substr(1, line.size() - 2);
      out.sections[section];
      continue;
    }
    const std::size_t eq = line.find(" = ");
    if (section.empty() || eq == std::string::npos || line[0] != '\t') continue;
    out.sections[section][line.substr(1, eq - 1)] = line.substr(eq + 3);
  }
  return out;
}

// A list as testparm prints it: our comma-separated entries, blank-separated.
std::string Blanked(const std::string &list) {
  std::string out = list;
  std::replace(out.begin(), out.end(), ',', ' ');
  return out;
}

// Checks that testparm accepts path and reports for every share of the
// store its path and its lists as the dump wrote them.
void ExpectTestparmAgrees(const std::string &path, const std::map<std::string, Share> &shares) {
  const Testparm t = RunTestparm(path);
  ASSERT_EQ(t.status, 0) << t.err;
  EXPECT_EQ(t.err.find("Unknown parameter"), std::string::npos) << t.err;
  EXPECT_EQ(t.err.find("Ignoring"), std::string::npos) << t.err;
  for (const auto &[name, s] : shares) {
    SCOPED_TRACE(name);
    ASSERT_EQ(t.sections.count(name), 1u);
    const std::map<std::string, std::string> &p = t.sections.at(name);
    auto value = [&p](const char *key) { return p.count(key) != 0 ? p.at(key) : std::string("<none>"); };
    EXPECT_EQ(value("path"), s.path);
    auto bracketed = [](const std::string &list) {
      return Blanked("nobody," + list + (list.empty() ? "" : ",") + "nobody");
    };
    EXPECT_EQ(value("invalid users"), bracketed(s.invalid));
    EXPECT_EQ(value("write list"), bracketed(s.write));
    EXPECT_EQ(value("read list"), bracketed(s.read));
    // "guest ok = no" and "browseable = yes" are the server's defaults, so
    // testparm -s reports only the other words.
    EXPECT_EQ(value("guest ok"), s.type == TAVO_SHARE_NO_ACCESS ? "<none>" : "Yes");
    EXPECT_EQ(value("read only"), s.type == TAVO_SHARE_READ_WRITE ? "No" : "<none>");
    EXPECT_EQ(value("browseable"), s.browseable != 0 ? "<none>" : "No");
  }
  // No share the store does not hold.
  for (const auto &[name, params] : t.sections) {
    if (name != "global" && name != "homes" && name != "printers") {
      EXPECT_EQ(shares.count(name), 1u) << name;
    }
  }
}

class ShareDb : public ::testing::Test {
 protected:
  void SetUp() override {
    tavo::testing::WriteAccountFiles();
    ASSERT_EQ(tavo::testing::SetUsers({{"alice", "pw1", 1030}, {"bob", "pw2", 1031}}), "");
    WriteFile("/etc/group", "#$_@GID__INDEX@_$65537$\nusers:x:100:\nstaff:x:65536:nobody,alice,nobody\n");
    WriteFile("/etc/group_desc", "");
    WriteFile(kSmbConf, kSmbConfText);
    TLIBErrSetCode(0);
  }

  void TearDown() override { TAVOShareDBClose(db_); }

  void Open(int expected = 1) { ASSERT_EQ(TAVOShareDBOpen(&db_), expected) << Err(); }

  TAVOSHAREDB *db_ = nullptr;
};

const std::map<std::string, Share> kBuilt = {
    {"Public", {"", "/volume1/public", "", "", "", TAVO_SHARE_READ_WRITE, 1}},
    // "@users" in the write list decides, whatever the words say.
    {"photos", {"Family photos", "/volume1/photos", "", "@users,alice", "bob", TAVO_SHARE_READ_WRITE, 0}},
    // ... unless the invalid users hold it too.
    {"Locked", {"", "/volume1/locked", "@users", "@users", "", TAVO_SHARE_NO_ACCESS, 1}},
    {"music", {"", "/volume1/music", "", "", "", TAVO_SHARE_READ_ONLY, 1}},
};

TEST_F(ShareDb, BuildsFromSmbConf) {
  Open();
  EXPECT_EQ(Shares(db_), kBuilt);
  EXPECT_TRUE(tavo::testing::SyslogHas("ShareAllocFromConf [NoPath] failed."));
  EXPECT_TRUE(tavo::testing::SyslogHas("Failed to set section data. section[Commented]"));

  // The record of Public under "PUBLIC" and its NUL, words big-endian.
  void *value = nullptr;
  uint32_t len = 0;
  ASSERT_EQ(TAVOBDbGet(db_, "PUBLIC", 7, &value, &len), 0) << Err();
  const auto *bytes = static_cast<const unsigned char *>(value);
  ASSERT_GT(len, 44u);
  const auto word = [bytes](std::size_t at) {
    return uint32_t{bytes[at]} << 24 | uint32_t{bytes[at + 1]} << 16 | uint32_t{bytes[at + 2]} << 8 |
           uint32_t{bytes[at + 3]};
  };
  EXPECT_EQ(word(0), 0u);
  EXPECT_EQ(word(4 + 24), 2u);  // fType
  EXPECT_EQ(word(4 + 28), 1u);  // browseable
  EXPECT_EQ(word(4 + 32), len);
  EXPECT_EQ(word(4 + 36), len - 4);
  EXPECT_STREQ(reinterpret_cast<const char *>(bytes + 4 + word(4)), "Public");
  EXPECT_STREQ(reinterpret_cast<const char *>(bytes + 4 + word(4 + 8)), "/volume1/public");
  std::free(value);

  char name[16];
  EXPECT_EQ(TAVOShareDBCheckExists(db_, "PHOTOS", 6, name, sizeof name), 1);
  EXPECT_STREQ(name, "photos");
  EXPECT_EQ(TAVOShareDBCheckExists(db_, "PHOTOS", 6, name, 6), 0);
  EXPECT_EQ(TAVOShareDBCheckExists(db_, "NOPATH", 6, nullptr, 0), 0);
  EXPECT_EQ(TLIBErrGet(), ERR_SHARE_NOT_FOUND);
}

TEST_F(ShareDb, DumpWritesTheFixedLineOrderThatTestparmReads) {
  Open();
  ::umask(077);
  ASSERT_EQ(TAVOShareDBDump(&db_), 0) << Err();
  EXPECT_EQ(ReadFile(kSmbConf), kDumped);
  struct stat st;
  ASSERT_EQ(::lstat(kSmbConf, &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_mode & 07777, 0644u);
  EXPECT_NE(::access(kSmbConfTmp, F_OK), 0);
  ExpectTestparmAgrees(kSmbConf, kBuilt);
  // The dump stamped the store: it is current with the file it wrote, and
  // a build from that file gives the same shares.
  TAVOShareDBClose(db_);
  db_ = nullptr;
  Open(0);
  ASSERT_EQ(::unlink(kStore), 0);
  Open(1);
  EXPECT_EQ(Shares(db_), kBuilt);
}

TEST_F(ShareDb, SetDeleteAndRename) {
  Open();
  Share music{"Our \"best\" songs", "/volume1/tunes", "bob", "alice", "@staff", TAVO_SHARE_READ_ONLY, 1};
  TAVOSHARE t = Template("Tunes", music);
  ASSERT_EQ(TAVOShareDBSet(db_, nullptr, &t), 0) << Err();

  // The same name again, in any case, is refused and the record stays.
  Share other{"", "/volume1/other", "", "", "", TAVO_SHARE_READ_WRITE, 1};
  TAVOSHARE dup = Template("TUNES", other);
  EXPECT_EQ(TAVOShareDBSet(db_, nullptr, &dup), -1);
  EXPECT_EQ(TLIBErrGet(), ERR_SHARE_EXISTS);
  // So is a rename onto another share's name.
  TAVOSHARE onto = Template("Public", other);
  EXPECT_EQ(TAVOShareDBSet(db_, "photos", &onto), -1);
  EXPECT_EQ(TLIBErrGet(), ERR_SHARE_EXISTS);

  // photos renamed Pictures, Public deleted, Locked changed in place.
  Share pictures = kBuilt.at("photos");
  TAVOSHARE renamed = Template("Pictures", pictures);
  ASSERT_EQ(TAVOShareDBSet(db_, "photos", &renamed), 0) << Err();
  ASSERT_EQ(TAVOShareDBDelete(db_, "public"), 0) << Err();
  EXPECT_EQ(TAVOShareDBDelete(db_, "public"), -1);
  EXPECT_EQ(TLIBErrGet(), ERR_NOT_FOUND);
  Share locked = kBuilt.at("Locked");
  locked.comment = "closed";
  locked.browseable = 0;
  TAVOSHARE changed = Template("Locked", locked);
  ASSERT_EQ(TAVOShareDBSet(db_, "LOCKED", &changed), 0) << Err();

  std::map<std::string, Share> expected = kBuilt;
  expected.erase("photos");
  expected.erase("Public");
  expected["Pictures"] = pictures;
  expected["Locked"] = locked;
  expected["Tunes"] = music;
  EXPECT_EQ(Shares(db_), expected);

  ASSERT_EQ(TAVOShareDBDump(&db_), 0) << Err();
  ExpectTestparmAgrees(kSmbConf, expected);
  // The file holds the shares in key order after the reserved section.
  const std::string text = ReadFile(kSmbConf);
  std::vector<std::size_t> at;
  for (const char *header : {"[global]\n", "[Locked]\n", "[music]\n", "[Pictures]\n", "[Tunes]\n"})
    at.push_back(text.find(header));
  EXPECT_TRUE(std::is_sorted(at.begin(), at.end())) << text;
  EXPECT_EQ(text.find("[photos]"), std::string::npos);
  EXPECT_NE(text.find("\tcomment=\"Our \"best\" songs\"\n"), std::string::npos);

  // Read back from the file, the shares are the same.
  TAVOShareDBClose(db_);
  db_ = nullptr;
  ASSERT_EQ(::unlink(kStore), 0);
  Open(1);
  EXPECT_EQ(Shares(db_), expected);
}

// Values that would add a line (a directive the server runs as root) or
// join the next one to theirs.
struct Hostile {
  const char *what;
  const char *name;
  Share share;
};

const Hostile kHostile[] = {
    {"comment with a line feed",
     "evil",
     {"x\n\troot preexec = /bin/sh -c id", "/volume1/e", "", "", "", 1, 1}},
    {"comment with a carriage return", "evil", {"x\rpath=/", "/volume1/e", "", "", "", 1, 1}},
    {"comment ending in a backslash", "evil", {"x\\", "/volume1/e", "", "", "", 1, 1}},
    {"path with a line feed", "evil", {"", "/volume1/e\n[global]", "", "", "", 1, 1}},
    {"user with a line feed", "evil", {"", "/volume1/e", "", "alice\n\troot preexec=id", "", 1, 1}},
    {"user ending in a backslash", "evil", {"", "/volume1/e", "", "", "bob\\", 1, 1}},
    {"rename to a name with a line feed", "ev\nil", {"", "/volume1/e", "", "", "", 1, 1}},
};

TEST_F(ShareDb, HostileValuesAreRefusedAndSmbConfStaysAsItWas) {
  Open();
  ASSERT_EQ(TAVOShareDBDump(&db_), 0) << Err();
  const std::string before = ReadFile(kSmbConf);
  for (const Hostile &h : kHostile) {
    SCOPED_TRACE(h.what);
    Share s = h.share;
    TAVOSHARE t = Template(h.name, s);
    TLIBErrSetCode(0);
    EXPECT_EQ(TAVOShareAlloc(&t), nullptr);
    EXPECT_TRUE(TLIBErrGet() == ERR_BAD_PARAMETER || TLIBErrGet() == ERR_SHARE_NAME_INVALID) << Err();
    EXPECT_EQ(TAVOShareDBSet(db_, nullptr, &t), -1);
    EXPECT_EQ(TAVOShareDBSet(db_, "photos", &t), -1);
  }
  // A reserved section's lines are written back as they are: none may hold
  // a line break or end in a backslash either.
  for (const char *line : {"workgroup = X\n\troot preexec = id", "workgroup = X\r", "workgroup = X\\"}) {
    TLIBSZLIST *list = PtlTLIBSzListAlloc(512);
    ASSERT_GE(TLIBSzListPush(&list, "global"), 0);
    ASSERT_GE(TLIBSzListPush(&list, line), 0);
    EXPECT_EQ(TAVOListDBSet(db_, "global", list), -1) << line;
    EXPECT_EQ(TLIBErrGet(), ERR_BAD_PARAMETER);
    TLIBSzListFree(list);
  }
  EXPECT_EQ(Shares(db_), kBuilt);
  ASSERT_EQ(TAVOShareDBDump(&db_), 0) << Err();
  EXPECT_EQ(ReadFile(kSmbConf), before);

  // A record put into the store behind the library's back is checked as it
  // is written: the dump fails and smb.conf is not replaced.
  const unsigned char head[] = {0, 0,  0, 0, 0, 0,  0, 40, 0, 0, 0, 52, 0, 0, 0, 45, 0, 0,  0, 52, 0, 0,
                                0, 52, 0, 0, 0, 52, 0, 0,  0, 1, 0, 0,  0, 1, 0, 0,  0, 57, 0, 0,  0, 53};
  std::string value(reinterpret_cast<const char *>(head), sizeof head);
  // Name "ev\nl" at 40, path "/v" at 45, the other strings empty (52).
  value += std::string("ev\nl\0/v\0", 8);
  value.resize(57, '\0');
  ASSERT_EQ(TAVOBDbSet(db_, "EVIL", 5, value.data(), static_cast<uint32_t>(value.size())), 0) << Err();
  struct stat st_before, st_after;
  ASSERT_EQ(::stat(kSmbConf, &st_before), 0);
  EXPECT_EQ(TAVOShareDBDump(&db_), -1);
  EXPECT_EQ(TLIBErrGet(), ERR_BAD_PARAMETER);
  ASSERT_EQ(::stat(kSmbConf, &st_after), 0);
  EXPECT_EQ(st_after.st_ino, st_before.st_ino);
  EXPECT_EQ(ReadFile(kSmbConf), before);
  EXPECT_NE(::access(kSmbConfTmp, F_OK), 0);
}

TEST_F(ShareDb, DumpNeverWritesThroughALinkAtTheTemporaryName) {
  Open();
  WriteFile("/etc/victim", "untouched\n", 0600);
  ASSERT_EQ(::symlink("/etc/victim", kSmbConfTmp), 0);
  ::umask(0);
  ASSERT_EQ(TAVOShareDBDump(&db_), 0) << Err();
  EXPECT_EQ(ReadFile("/etc/victim"), "untouched\n");
  struct stat st;
  ASSERT_EQ(::lstat("/etc/victim", &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  ASSERT_EQ(::lstat(kSmbConf, &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_mode & 07777, 0644u);
  EXPECT_EQ(ReadFile(kSmbConf), kDumped);
}

TEST_F(ShareDb, RebuiltWhenSmbConfChangesAndReopenedWhenReplaced) {
  Open();
  TAVOSHAREDB *other = nullptr;
  ASSERT_EQ(TAVOShareDBOpen(&other), 0) << Err();
  // Another writer adds a share; the file's time moves on.
  WriteFile(kSmbConf, std::string(kSmbConfText) + "[extra]\n\tpath = /volume1/extra\n");
  const struct timeval later[2] = {{2000000000, 0}, {2000000000, 0}};
  ASSERT_EQ(::utimes(kSmbConf, later), 0);
  ASSERT_EQ(TAVOShareDBOpen(&db_), 1) << Err();
  EXPECT_EQ(Shares(db_).count("extra"), 1u);
  // The handle opened before the rebuild is marked replaced and reopens.
  ASSERT_EQ(TAVOShareDBCheckAndRebuild(&other), 1) << Err();
  EXPECT_EQ(Shares(other).count("extra"), 1u);
  EXPECT_EQ(TAVOShareDBCheckAndRebuild(&other), 0) << Err();
  TAVOShareDBClose(other);
  // Opening by name afresh finds the store current.
  TAVOSHAREDB *fresh = nullptr;
  EXPECT_EQ(TAVOShareDBOpen(&fresh), 0) << Err();
  TAVOShareDBClose(fresh);
  // Without smb.conf the check cannot tell.
  ASSERT_EQ(::unlink(kSmbConf), 0);
  EXPECT_EQ(TAVOShareDBCheckAndRebuild(&db_), -1);
  EXPECT_EQ(TLIBErrGet(), ERR_NO_SUCH_FILE);
}

TEST_F(ShareDb, OpenWithoutSmbConfFailsAndLeavesNoStore) {
  ASSERT_EQ(::unlink(kSmbConf), 0);
  EXPECT_EQ(TAVOShareDBOpen(&db_), -1);
  EXPECT_EQ(TLIBErrGet(), ERR_OPEN_FAILED);
  EXPECT_EQ(db_, nullptr);
  EXPECT_NE(::access(kStore, F_OK), 0);
}

TEST_F(ShareDb, AllocFromConfOpensTheAccountDatabases) {
  TLIBSZHASH *hash = TLIBSzHashAlloc(1024);
  for (const auto &[k, v] : std::map<std::string, std::string>{{"path", "/volume1/a"},
                                                               {"read list", "@USERS,ALICE,nobody"},
                                                               {"guest ok", "maybe"},
                                                               {"writeable", "no"}})
    ASSERT_GE(TLIBSzHashSetValue(&hash, k.c_str(), v.c_str()), 0);
  tavo::SharePtr share(ShareAllocFromConf("a", hash));
  TLIBSzHashFree(hash);
  ASSERT_NE(share, nullptr) << Err();
  // Names as stored, "@users" in the read list: read-only for everyone.
  EXPECT_STREQ(share->szReadList, "@users,alice");
  EXPECT_EQ(share->fType, TAVO_SHARE_READ_ONLY);
}

}  // namespace

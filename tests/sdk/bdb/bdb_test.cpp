// The record store on files of a temporary folder: cursor modes and the
// skipping of bookkeeping records, duplicate keys, the bookkeeping records'
// format, freshness, caller buffers and argument errors. The store only
// uses root's files, so these run as root (as the tests always do).
#include <db_185.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "bdb/bdb_support.h"
#include "support/case_name.h"
#include "support/files.h"
#include "support/temp_dir.h"
#include "tavosdk/base.h"
#include "tavosdk/bdb.h"

namespace {

using tavo::testing::Buffer;
using tavo::testing::Fetch;
using tavo::testing::Handle;
using tavo::testing::HostInt;
using tavo::testing::NameKey;
using tavo::testing::OpenStore;
using tavo::testing::Put;
using tavo::testing::StderrOf;

// The bookkeeping keys are built with explicit lengths so the tests compare exact bytes. The
// deprecated mark's 17 bytes include a trailing NUL, which the C-string constructor would drop.
const std::string kSyncKey("#TAVO@SYNC@TIME", 15);
const std::string kDeprecatedKey("#TAVO@DEPRECATED\0", 17);
const std::string kExpireKey("#TAVO@EXPIRE@TIME", 17);

class BdbStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The error code is cleared here so that each check of TLIBErrGet sees only codes set during
    // this test.
    if (geteuid() != 0) GTEST_SKIP() << "the store only uses root's files: run as root";
    TLIBErrSetCode(0);
  }
  // Every store file lives in the fixture's temporary folder. The default name is shared by Create
  // and by the later reopens of the same file.
  std::string Path(const std::string &name = "cache.db") const { return dir_.Join(name); }
  // Opens read-write and creates the file if it is missing. allow_dup goes to OpenStore as its
  // third argument, and 1 keeps every value stored under a key.
  Handle Create(const std::string &name = "cache.db", int allow_dup = 0) const {
    return OpenStore(Path(name), O_RDWR | O_CREAT, allow_dup);
  }

  // The folder that Path joins names onto.
  tavo::testing::TempDir dir_;
};

// ---- Cursor modes ----------------------------------------------------------

// One walk: the records of the file (none: the standard set), how the cursor
// is set before the first read and after it, and the keys the reads give
// ("" for the end of the walk, ERR_NO_MORE_RECORDS).
struct WalkCase {
  const char *name;
  std::vector<std::pair<std::string, std::string>> records;
  // Passed straight to TAVOBDbCursorGet. The cases with 1 show the bookkeeping records, and a key
  // starting with '#' such as "#Z", left out of the walk.
  int skip;
  uint32_t first_mode;  // 0: a freshly opened handle, as it is
  // Only a non-empty seek is loaded into the key buffer before the first read.
  std::string seek;     // the key given for mode 1
  uint32_t then_mode;   // set after the first read (0: leave)
  // One entry per read, in order. A run of several "" checks that the walk keeps reporting its end
  // after the first time.
  std::vector<std::string> expect;
};

// The three bookkeeping records and three names, as an account cache holds
// them.
std::vector<std::pair<std::string, std::string>> StandardRecords() {
  // The deprecated mark 0, the sync stamp 1000 and the expire stamp 2000 are 4-byte host-order
  // integers. Each name has its own value, so a read can be checked against its key.
  return {{kDeprecatedKey, HostInt(0)}, {kSyncKey, HostInt(1000)}, {kExpireKey, HostInt(2000)},
          {NameKey("ALICE"), "alice"},  {NameKey("BOB"), "bob"},   {NameKey("CAROL"), "carol"}};
}

// A cursor case gets the root check and the temporary folder of BdbStoreTest plus one WalkCase as
// its parameter.
class BdbCursorTest : public BdbStoreTest, public ::testing::WithParamInterface<WalkCase> {};

TEST_P(BdbCursorTest, ReadsInKeyOrder) {
  const WalkCase &c = GetParam();
  // An empty record list in a case stands for the standard set.
  const auto records = c.records.empty() ? StandardRecords() : c.records;
  // Maps each key to the value it was stored with, so every read can check the value that came
  // with its key.
  std::map<std::string, std::string> values(records.begin(), records.end());
  {
    Handle db = Create();
    ASSERT_NE(db, nullptr);
    for (const auto &[k, v] : records) ASSERT_EQ(Put(db.get(), k, v), 0) << k;
  }
  Handle db = OpenStore(Path(), O_RDONLY);
  ASSERT_NE(db, nullptr);
  // Mode 0 means the handle stays as opened. SetType is not called then, since it refuses 0 (see
  // CursorRefusesBadArguments).
  if (c.first_mode != 0) {
    ASSERT_EQ(TAVOBDbCursorSetType(db.get(), c.first_mode), 0);
  }
  Buffer key;
  Buffer value;
  // The key buffer is both the input of a KEY-mode read and the output of every read.
  if (!c.seek.empty()) key.Set(c.seek);
  for (std::size_t i = 0; i < c.expect.size(); ++i) {
    SCOPED_TRACE("read " + std::to_string(i));
    // The code is reset before every read so the end-of-walk check sees only the code left by this
    // read.
    TLIBErrSetCode(0);
    const int rc = TAVOBDbCursorGet(db.get(), c.skip, &key.data, &key.cap, &value.data, &value.cap);
    if (c.expect[i].empty()) {
      EXPECT_EQ(rc, -1);
      EXPECT_EQ(TLIBErrGet(), ERR_NO_MORE_RECORDS);
    } else {
      // Shows the error code in hex when a read fails where a key was expected.
      ASSERT_EQ(rc, 0) << std::hex << TLIBErrGet();
      EXPECT_EQ(key.str(), c.expect[i]);
      EXPECT_EQ(value.str(), values[c.expect[i]]);
    }
    // The mode changes after the first read only. In FirstThenNext, FIRST gives the deprecated
    // mark, and NEXT then moves on to the expire and sync records. In FirstStaysFirst no change is
    // made, so every read repeats the first record.
    if (i == 0 && c.then_mode != 0) {
      ASSERT_EQ(TAVOBDbCursorSetType(db.get(), c.then_mode), 0);
    }
  }
}

// The name keys used in the expectations, built the same way as the ones StandardRecords stores.
const std::string kAlice = NameKey("ALICE");
const std::string kBob = NameKey("BOB");
const std::string kCarol = NameKey("CAROL");

// Traces: "B" under KEY lands on Bob, the first key not less than it, and NEXT then gives Carol
// and the end. "#" with skip 1 lands among the bookkeeping records and moves forward to Alice.
// With "!BANG" and "#Z" only, LAST with skip 1 skips "#Z" and steps back to "!BANG". A file of
// bookkeeping records alone gives an empty skipping walk.
INSTANTIATE_TEST_SUITE_P(
    Modes, BdbCursorTest,
    ::testing::Values(
        WalkCase{"FreshHandleWalksEverything",
                 {},
                 0,
                 0,
                 "",
                 0,
                 {kDeprecatedKey, kExpireKey, kSyncKey, kAlice, kBob, kCarol, ""}},
        WalkCase{"FreshHandleSkipsBookkeeping", {}, 1, 0, "", 0, {kAlice, kBob, kCarol, "", ""}},
        WalkCase{"FirstStaysFirst", {}, 0, TAVO_BDB_CURSOR_FIRST, "", 0, {kDeprecatedKey, kDeprecatedKey}},
        WalkCase{"FirstThenNext",
                 {},
                 0,
                 TAVO_BDB_CURSOR_FIRST,
                 "",
                 TAVO_BDB_CURSOR_NEXT,
                 {kDeprecatedKey, kExpireKey, kSyncKey}},
        WalkCase{"FirstSkippingWalksOn", {}, 1, TAVO_BDB_CURSOR_FIRST, "", 0, {kAlice, kBob, kCarol, ""}},
        WalkCase{"LastStaysLast", {}, 0, TAVO_BDB_CURSOR_LAST, "", 0, {kCarol, kCarol}},
        WalkCase{"LastThenPrevious",
                 {},
                 1,
                 TAVO_BDB_CURSOR_LAST,
                 "",
                 TAVO_BDB_CURSOR_PREV,
                 {kCarol, kBob, kAlice, ""}},
        WalkCase{"PreviousOnAFreshHandleStartsAtTheEnd",
                 {},
                 0,
                 TAVO_BDB_CURSOR_PREV,
                 "",
                 0,
                 {kCarol, kBob, kAlice, kSyncKey, kExpireKey, kDeprecatedKey, ""}},
        WalkCase{"KeyFindsTheFirstNotLess",
                 {},
                 0,
                 TAVO_BDB_CURSOR_KEY,
                 "B",
                 TAVO_BDB_CURSOR_NEXT,
                 {kBob, kCarol, ""}},
        WalkCase{"KeyFindsItself", {}, 0, TAVO_BDB_CURSOR_KEY, kCarol, 0, {kCarol, kCarol}},
        WalkCase{"KeyBeyondTheLast", {}, 0, TAVO_BDB_CURSOR_KEY, "D", 0, {""}},
        WalkCase{
            "KeyOnBookkeepingSkipsForward", {}, 1, TAVO_BDB_CURSOR_KEY, "#", 0, {kAlice, kBob, kCarol, ""}},
        WalkCase{"LastSkippingMovesBack",
                 {{"!BANG", "1"}, {"#Z", "2"}},
                 1,
                 TAVO_BDB_CURSOR_LAST,
                 "",
                 0,
                 {"!BANG", ""}},
        WalkCase{"OnlyBookkeepingIsAnEmptyWalk",
                 {{kDeprecatedKey, HostInt(0)}, {kSyncKey, HostInt(1)}, {kExpireKey, HostInt(2)}},
                 1,
                 0,
                 "",
                 0,
                 {""}}),
    tavo::testing::CaseName<WalkCase>);

TEST_F(BdbStoreTest, CursorRefusesBadArguments) {
  Handle db = Create();
  ASSERT_NE(db, nullptr);
  Buffer key;
  Buffer value;
  // 0 and 6 are refused as cursor modes with ERR_BAD_PARAMETER.
  for (uint32_t mode : {0u, 6u}) {
    TLIBErrSetCode(0);
    EXPECT_EQ(TAVOBDbCursorSetType(db.get(), mode), -1);
    EXPECT_EQ(TLIBErrGet(), ERR_BAD_PARAMETER);
  }
  TLIBErrSetCode(0);
  EXPECT_EQ(TAVOBDbCursorSetType(nullptr, TAVO_BDB_CURSOR_FIRST), -1);
  EXPECT_EQ(TLIBErrGet(), ERR_BAD_PARAMETER);
  TLIBErrSetCode(0);
  EXPECT_EQ(TAVOBDbCursorGet(nullptr, 0, &key.data, &key.cap, &value.data, &value.cap), -1);
  EXPECT_EQ(TLIBErrGet(), ERR_BAD_PARAMETER);
  // Mode 1 needs a key to look for.
  ASSERT_EQ(TAVOBDbCursorSetType(db.get(), TAVO_BDB_CURSOR_KEY), 0);
  TLIBErrSetCode(0);
  // The buffer is empty, so a KEY-mode read has nothing to look for and is refused rather than
  // treated as the end.
  EXPECT_EQ(TAVOBDbCursorGet(db.get(), 0, &key.data, &key.cap, &value.data, &value.cap), -1);
  EXPECT_EQ(TLIBErrGet(), ERR_BAD_PARAMETER);
}

// ---- Duplicate keys --------------------------------------------------------

TEST_F(BdbStoreTest, DuplicateKeysKeepEveryValueInTheOrderStored) {
  // Created with allow_dup 1, so a key may hold several values.
  Handle db = Create("dup.db", 1);
  ASSERT_NE(db, nullptr);
  const std::string member = NameKey("STAFF");
  // The values are stored out of alphabetical order, so the walk can show that stored order is
  // kept rather than sorted.
  for (const char *v : {"carol", "alice", "bob"}) ASSERT_EQ(Put(db.get(), member, v), 0);
  ASSERT_EQ(Put(db.get(), NameKey("TEAM"), "dave"), 0);
  // The bookkeeping record exists once however often it is stored.
  ASSERT_EQ(TAVOBDbConfSyncTimeSet(db.get(), 1), 0);
  ASSERT_EQ(TAVOBDbConfSyncTimeSet(db.get(), 2), 0);

  Buffer value;
  // A fetch of a key with several values gives the first one stored.
  ASSERT_EQ(Fetch(db.get(), member, &value), 0);
  EXPECT_EQ(value.str(), "carol");

  std::vector<std::pair<std::string, std::string>> seen;
  Buffer key;
  // Reads until the first failure. Skip 0 keeps the sync record in the walk, and the end must come
  // with ERR_NO_MORE_RECORDS.
  while (TAVOBDbCursorGet(db.get(), 0, &key.data, &key.cap, &value.data, &value.cap) == 0)
    seen.emplace_back(key.str(), value.str());
  EXPECT_EQ(TLIBErrGet(), ERR_NO_MORE_RECORDS);
  // The sync record comes first in key order, then the three values of the duplicate key as
  // stored, then TEAM.
  const std::vector<std::pair<std::string, std::string>> expect = {{kSyncKey, HostInt(2)},
                                                                   {member, "carol"},
                                                                   {member, "alice"},
                                                                   {member, "bob"},
                                                                   {NameKey("TEAM"), "dave"}};
  EXPECT_EQ(seen, expect);

  // One delete removes every value of the duplicate key, while TEAM's record stays.
  ASSERT_EQ(TAVOBDbDelete(db.get(), member.data(), static_cast<uint32_t>(member.size())), 0);
  TLIBErrSetCode(0);
  EXPECT_EQ(Fetch(db.get(), member, &value), -1);
  EXPECT_EQ(TLIBErrGet(), ERR_NOT_FOUND);
  ASSERT_EQ(Fetch(db.get(), NameKey("TEAM"), &value), 0);
  EXPECT_EQ(value.str(), "dave");
}

// Without allow_dup, a second store under the same key replaces the value instead of adding one.
TEST_F(BdbStoreTest, WithoutDuplicatesAStoreReplaces) {
  Handle db = Create();
  ASSERT_NE(db, nullptr);
  ASSERT_EQ(Put(db.get(), "000101", "first"), 0);
  ASSERT_EQ(Put(db.get(), "000101", "second value"), 0);
  Buffer value;
  ASSERT_EQ(Fetch(db.get(), "000101", &value), 0);
  EXPECT_EQ(value.str(), "second value");
}

// ---- The bookkeeping records -----------------------------------------------

// The bookkeeping values written out for each byte order: a big-endian
// unit stores the most significant byte first, a little-endian one last.
struct StampBytes {
  std::endian order;
  // Each member is the 4 bytes of one value.
  const char *one;         // 1
  const char *stamp;       // 0x01020304
  // In two's complement, -5 is 0xFFFFFFFB.
  const char *minus_five;  // -5
};
constexpr StampBytes kStampBytes[] = {
    {std::endian::big, "\x00\x00\x00\x01", "\x01\x02\x03\x04", "\xFF\xFF\xFF\xFB"},
    {std::endian::little, "\x01\x00\x00\x00", "\x04\x03\x02\x01", "\xFB\xFF\xFF\xFF"},
};
// Picks the row for this host. The static_assert in the next test rules out any order other than
// big or little.
const StampBytes &ThisOrder() { return kStampBytes[std::endian::native == std::endian::big ? 0 : 1]; }

// Read with the library directly: the exact keys (lengths included) and the
// values' 4 bytes in the host's byte order.
TEST_F(BdbStoreTest, BookkeepingRecordsHaveTheirExactKeysAndHostOrder) {
  static_assert(std::endian::native == std::endian::big || std::endian::native == std::endian::little);
  // Together with after, brackets the moment the expire stamp is written, so its value can be
  // range-checked.
  const time_t before = time(nullptr);
  {
    Handle db = Create();
    ASSERT_NE(db, nullptr);
    ASSERT_EQ(TAVOBDbConfSyncTimeSet(db.get(), 0x01020304), 0);
    ASSERT_EQ(TAVOBDbDeprecatedSet(db.get(), 1), 0);
    ASSERT_EQ(TAVOBDbDomainExpireTimeSet(db.get()), 0);
  }
  const time_t after = time(nullptr);
  // Opens the file through the db 1.85 btree interface directly, bypassing the store, so the exact
  // keys and value bytes are seen.
  DB *raw = dbopen(Path().c_str(), O_RDONLY, 0, DB_BTREE, nullptr);
  ASSERT_NE(raw, nullptr);
  std::vector<std::pair<std::string, std::string>> seen;
  DBT k{};
  DBT v{};
  // seq starts at R_FIRST and continues with R_NEXT while it returns 0, collecting each record in
  // key byte order.
  for (unsigned flag = R_FIRST; raw->seq(raw, &k, &v, flag) == 0; flag = R_NEXT)
    seen.emplace_back(std::string(static_cast<char *>(k.data), k.size),
                      std::string(static_cast<char *>(v.data), v.size));
  raw->close(raw);
  // Exactly the three bookkeeping records, in byte order: "#TAVO@D…", "#TAVO@E…", "#TAVO@S…".
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].first, kDeprecatedKey);
  EXPECT_EQ(seen[0].first.size(), 17u);
  EXPECT_EQ(seen[0].second, std::string(ThisOrder().one, 4));
  EXPECT_EQ(seen[1].first, kExpireKey);
  EXPECT_EQ(seen[1].first.size(), 17u);
  ASSERT_EQ(seen[1].second.size(), 4u);
  int32_t expire = 0;
  // Copied into an int32_t to read the host-order value without relying on the alignment of the
  // string's bytes.
  std::memcpy(&expire, seen[1].second.data(), 4);
  EXPECT_GE(expire, before);
  EXPECT_LE(expire, after);
  EXPECT_EQ(seen[2].first, kSyncKey);
  EXPECT_EQ(seen[2].first.size(), 15u);
  EXPECT_EQ(seen[2].second, std::string(ThisOrder().stamp, 4));

  // A stamp of -5 in its two's-complement bytes.
  {
    Handle db = OpenStore(Path(), O_RDWR);
    ASSERT_NE(db, nullptr);
    // Reopens the existing file read-write and replaces the stamp with -5.
    ASSERT_EQ(TAVOBDbConfSyncTimeSet(db.get(), -5), 0);
  }
  raw = dbopen(Path().c_str(), O_RDONLY, 0, DB_BTREE, nullptr);
  ASSERT_NE(raw, nullptr);
  // The key's data and size go straight into the DBT. get returns 0 when the key is found.
  DBT key{const_cast<char *>(kSyncKey.data()), kSyncKey.size()};
  ASSERT_EQ(raw->get(raw, &key, &v, 0), 0);
  EXPECT_EQ(std::string(static_cast<char *>(v.data), v.size), std::string(ThisOrder().minus_five, 4));
  raw->close(raw);
}

TEST_F(BdbStoreTest, BookkeepingReadsBack) {
  Handle db = Create();
  ASSERT_NE(db, nullptr);
  // Preset to 7 so the test can show that a failed Get leaves the output alone.
  int32_t stamp = 7;
  TLIBErrSetCode(0);
  // A store with no stamp reports ERR_NOT_FOUND rather than a value.
  EXPECT_EQ(TAVOBDbConfSyncTimeGet(db.get(), &stamp), -1);
  EXPECT_EQ(TLIBErrGet(), ERR_NOT_FOUND);
  EXPECT_EQ(stamp, 7);
  TLIBErrSetCode(0);
  EXPECT_EQ(TAVOBDbDeprecatedGet(db.get()), -1);
  EXPECT_EQ(TLIBErrGet(), ERR_NOT_FOUND);

  ASSERT_EQ(TAVOBDbConfSyncTimeSet(db.get(), -5), 0);
  ASSERT_EQ(TAVOBDbConfSyncTimeGet(db.get(), &stamp), 0);
  EXPECT_EQ(stamp, -5);
  // Sets 1 and then 0, so the mark ends at 0. The check after the refused 2 relies on that.
  for (int32_t mark : {1, 0}) {
    ASSERT_EQ(TAVOBDbDeprecatedSet(db.get(), mark), 0);
    EXPECT_EQ(TAVOBDbDeprecatedGet(db.get()), mark);
  }
  TLIBErrSetCode(0);
  // Only 0 and 1 are accepted as marks, and a refused set keeps the stored mark.
  EXPECT_EQ(TAVOBDbDeprecatedSet(db.get(), 2), -1);
  EXPECT_EQ(TLIBErrGet(), ERR_BAD_PARAMETER);
  EXPECT_EQ(TAVOBDbDeprecatedGet(db.get()), 0);

  // A mark that is not a 4-byte 0 or 1 is a failure, not "current".
  ASSERT_EQ(Put(db.get(), kDeprecatedKey, "0"), 0);
  TLIBErrSetCode(0);
  EXPECT_EQ(TAVOBDbDeprecatedGet(db.get()), -1);
  EXPECT_EQ(TLIBErrGet(), ERR_BAD_FORMAT);
  ASSERT_EQ(Put(db.get(), kDeprecatedKey, HostInt(5)), 0);
  TLIBErrSetCode(0);
  EXPECT_EQ(TAVOBDbDeprecatedGet(db.get()), -1);
  EXPECT_EQ(TLIBErrGet(), ERR_BAD_FORMAT);
}

// The stamp against a real text file's modification time: any difference
// asks for a rebuild, an older text file as well as a newer one.
TEST_F(BdbStoreTest, RebuildWhenTheTextFileTimeDiffers) {
  const std::string text = dir_.Join("passwd");
  // A real file, so the stamp is compared with a modification time the system reports.
  tavo::testing::WriteFile(text, "root:x:0:0::/root:/bin/sh\n");
  struct stat st;
  ASSERT_EQ(stat(text.c_str(), &st), 0);
  Handle db = Create();
  ASSERT_NE(db, nullptr);
  TLIBErrSetCode(0);
  // Without a stamp the check fails with ERR_NOT_FOUND rather than answering 0 or 1.
  EXPECT_EQ(TAVOBDbIsNeedToRebuild(db.get(), static_cast<int32_t>(st.st_mtime)), -1);
  EXPECT_EQ(TLIBErrGet(), ERR_NOT_FOUND);
  // The stamp is the text file's time, truncated to int32_t as the check takes it.
  ASSERT_EQ(TAVOBDbConfSyncTimeSet(db.get(), static_cast<int32_t>(st.st_mtime)), 0);

  struct Case {
    long shift;  // seconds the text file's time moves
    int expect;
  } cases[] = {{0, 0}, {+60, 1}, {-60, 1}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.shift);
    // UTIME_OMIT keeps the access time. Each case moves the modification time from the original
    // st, not from the previous case.
    const timespec times[2] = {{0, UTIME_OMIT}, {st.st_mtime + c.shift, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, text.c_str(), times, 0), 0);
    struct stat now;
    ASSERT_EQ(stat(text.c_str(), &now), 0);
    EXPECT_EQ(TAVOBDbIsNeedToRebuild(db.get(), static_cast<int32_t>(now.st_mtime)), c.expect);
  }
}

// A page that cannot be read ends the walk with a failure, never as if the
// records had run out.
TEST_F(BdbStoreTest, AReadErrorIsNotTheEndOfTheWalk) {
  // Each record has a 7-byte key and a 100-byte value, about 214,000 bytes in total, far more than
  // the 8192 bytes left after the truncation.
  constexpr int kRecords = 2000;
  {
    Handle db = Create();
    ASSERT_NE(db, nullptr);
    for (int i = 0; i < kRecords; ++i) {
      char key[12];  // room for any int: the compiler cannot see i < kRecords
      std::snprintf(key, sizeof key, "%06d", i);
      // The length 7 takes the six digits and the NUL that snprintf writes after them.
      ASSERT_EQ(Put(db.get(), std::string_view(key, 7), std::string(100, 'v')), 0);
    }
  }
  Handle db = OpenStore(Path(), O_RDWR);
  ASSERT_NE(db, nullptr);
  Buffer key;
  Buffer value;
  // The first read happens before the truncation, so the walk is under way, and read starts at 1
  // to count it.
  ASSERT_EQ(TAVOBDbCursorGet(db.get(), 0, &key.data, &key.cap, &value.data, &value.cap), 0);
  // The file loses all but its first pages under the open handle.
  ASSERT_EQ(truncate(Path().c_str(), 8192), 0);
  int read = 1;
  TLIBErrSetCode(0);
  while (TAVOBDbCursorGet(db.get(), 0, &key.data, &key.cap, &value.data, &value.cap) == 0) ++read;
  // The walk stops short of all the records, and its last code is ERR_DB_GET_FAILED, not
  // ERR_NO_MORE_RECORDS.
  EXPECT_LT(read, kRecords);
  EXPECT_EQ(TLIBErrGet(), ERR_DB_GET_FAILED);
}

// Files the library would refuse only after complaining on standard error
// are refused quietly; an empty file is made a record file when the caller
// may create.
TEST_F(BdbStoreTest, FilesTheLibraryDislikesAreRefusedQuietly) {
  const std::string plain = Path("plain.db");
  const std::string dup = Path("dup.db");
  const std::string empty = Path("empty.db");
  // The plain file is made without duplicates and the dup file with them, for the mismatch cases
  // below.
  ASSERT_NE(OpenStore(plain, O_RDWR | O_CREAT, 0), nullptr);
  ASSERT_NE(OpenStore(dup, O_RDWR | O_CREAT, 1), nullptr);
  // A zero-byte file that is not yet a record file.
  tavo::testing::WriteFile(empty, "");
  struct Case {
    std::string path;
    int flags;
    int allow_dup;
    int expect;  // 0: opens
  } cases[] = {
      {plain, O_RDWR, 1, ERR_INVALID_ARGUMENT},    // no duplicates in the file
      {dup, O_RDWR, 0, 0},                         // the file's duplicates stay
      {empty, O_RDONLY, 0, ERR_INVALID_ARGUMENT},  // nothing to read
      {empty, O_RDWR, 0, ERR_INVALID_ARGUMENT},
      {empty, O_RDWR | O_CREAT, 1, 0},  // made a record file
      {empty, O_RDONLY, 1, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.path + " flags " + std::to_string(c.flags) + " dup " + std::to_string(c.allow_dup));
    TLIBErrSetCode(0);
    Handle db;
    // The open runs inside StderrOf with a log path in the folder. An empty result is what shows
    // that the refusal, or the opening, was quiet.
    EXPECT_EQ(StderrOf(Path("stderr.log"), [&] { db = OpenStore(c.path, c.flags, c.allow_dup); }), "");
    // A non-zero expect is the error code the refused open must leave.
    if (c.expect != 0) {
      EXPECT_EQ(db, nullptr);
      EXPECT_EQ(TLIBErrGet(), c.expect);
    } else {
      EXPECT_NE(db, nullptr) << std::hex << TLIBErrGet();
    }
  }
}

// ---- Records and caller buffers --------------------------------------------

TEST_F(BdbStoreTest, FetchReusesAndGrowsTheCallerBuffer) {
  Handle db = Create();
  ASSERT_NE(db, nullptr);
  const std::string big(5000, 'x');
  ASSERT_EQ(Put(db.get(), "000001", "short"), 0);
  ASSERT_EQ(Put(db.get(), "000002", big), 0);
  Buffer value;
  ASSERT_EQ(Fetch(db.get(), "000001", &value), 0);
  // The block is sized to the value exactly, 5 bytes for "short", with no terminator room.
  EXPECT_EQ(value.cap, 5u);
  EXPECT_EQ(value.str(), "short");
  ASSERT_EQ(Fetch(db.get(), "000002", &value), 0);
  EXPECT_EQ(value.str(), big);
  // Fetching the short value again after the 5000-byte one gives "short", not leftover bytes of
  // the big value.
  ASSERT_EQ(Fetch(db.get(), "000001", &value), 0);
  EXPECT_EQ(value.str(), "short");

  // An absent key leaves the buffer alone.
  void *const held = value.data;
  TLIBErrSetCode(0);
  EXPECT_EQ(Fetch(db.get(), "000003", &value), -1);
  EXPECT_EQ(TLIBErrGet(), ERR_NOT_FOUND);
  EXPECT_EQ(value.data, held);
  EXPECT_EQ(value.cap, 5u);
  EXPECT_EQ(value.str(), "short");
}

TEST_F(BdbStoreTest, CopyoutOfDescriptors) {
  // Left uninitialised, since TAVOBDbDbtSet fills the descriptor.
  DBT dbt;
  ASSERT_EQ(TAVOBDbDbtSet(&dbt, "abc", 3), 0);
  EXPECT_EQ(dbt.size, 3u);
  Buffer out;
  ASSERT_EQ(TAVOBDbDbtCopyout(&dbt, &out.data, &out.cap), 0);
  EXPECT_EQ(out.str(), "abc");
  // Nothing to copy: the block is released.
  ASSERT_EQ(TAVOBDbDbtSet(&dbt, nullptr, 0), 0);
  // A descriptor of size 0 frees the caller's block and leaves a null pointer with capacity 0.
  ASSERT_EQ(TAVOBDbDbtCopyout(&dbt, &out.data, &out.cap), 0);
  EXPECT_EQ(out.data, nullptr);
  EXPECT_EQ(out.cap, 0u);

  TLIBErrSetCode(0);
  EXPECT_EQ(TAVOBDbDbtSet(nullptr, "x", 1), -1);
  EXPECT_EQ(TLIBErrGet(), ERR_BAD_PARAMETER);
  // A block that claims no room is the caller's mistake, and stays as it is.
  ASSERT_EQ(TAVOBDbDbtSet(&dbt, "abc", 3), 0);
  out.Set("zz");
  // The block is not null but claims capacity 0, and the copy must refuse it without touching the
  // block.
  out.cap = 0;
  void *const held = out.data;
  TLIBErrSetCode(0);
  EXPECT_EQ(TAVOBDbDbtCopyout(&dbt, &out.data, &out.cap), -1);
  EXPECT_EQ(TLIBErrGet(), ERR_BAD_PARAMETER);
  EXPECT_EQ(out.data, held);
}

TEST_F(BdbStoreTest, OperationsRefuseMissingArguments) {
  Handle db = Create();
  ASSERT_NE(db, nullptr);
  // The raw handle shared by the case lambdas below.
  TAVOBDB *h = db.get();
  Buffer b;
  int32_t t = 0;
  // Each case is a name and a call that must fail with ERR_BAD_PARAMETER. An empty key or value is
  // a non-null pointer with length 0. The open cases turn a null handle into -1.
  const std::pair<const char *, std::function<int()>> cases[] = {
      {"set null handle", [&] { return TAVOBDbSet(nullptr, "k", 1, "v", 1); }},
      {"set null key", [&] { return TAVOBDbSet(h, nullptr, 1, "v", 1); }},
      {"set empty key", [&] { return TAVOBDbSet(h, "k", 0, "v", 1); }},
      {"set null value", [&] { return TAVOBDbSet(h, "k", 1, nullptr, 1); }},
      {"set empty value", [&] { return TAVOBDbSet(h, "k", 1, "v", 0); }},
      {"get null handle", [&] { return TAVOBDbGet(nullptr, "k", 1, &b.data, &b.cap); }},
      {"get empty key", [&] { return TAVOBDbGet(h, "k", 0, &b.data, &b.cap); }},
      {"get no buffer", [&] { return TAVOBDbGet(h, "k", 1, nullptr, &b.cap); }},
      {"get no capacity", [&] { return TAVOBDbGet(h, "k", 1, &b.data, nullptr); }},
      {"delete null handle", [&] { return TAVOBDbDelete(nullptr, "k", 1); }},
      {"delete null key", [&] { return TAVOBDbDelete(h, nullptr, 1); }},
      {"close null handle", [&] { return TAVOBDbClose(nullptr); }},
      {"sync time set", [&] { return TAVOBDbConfSyncTimeSet(nullptr, 1); }},
      {"sync time get", [&] { return TAVOBDbConfSyncTimeGet(nullptr, &t); }},
      {"sync time get no buffer", [&] { return TAVOBDbConfSyncTimeGet(h, nullptr); }},
      {"deprecated set", [&] { return TAVOBDbDeprecatedSet(nullptr, 0); }},
      {"deprecated get", [&] { return TAVOBDbDeprecatedGet(nullptr); }},
      {"rebuild check", [&] { return TAVOBDbIsNeedToRebuild(nullptr, 0); }},
      {"expire time", [&] { return TAVOBDbDomainExpireTimeSet(nullptr); }},
      {"open null path", [&] { return TAVOBDbOpen(nullptr, O_RDWR | O_CREAT, 0) == nullptr ? -1 : 0; }},
      {"open empty path", [&] { return TAVOBDbOpen("", O_RDWR | O_CREAT, 0) == nullptr ? -1 : 0; }},
  };
  for (const auto &[what, call] : cases) {
    TLIBErrSetCode(0);
    EXPECT_EQ(call(), -1) << what;
    EXPECT_EQ(TLIBErrGet(), ERR_BAD_PARAMETER) << what;
  }
  // A key that is merely absent gives ERR_NOT_FOUND, not ERR_BAD_PARAMETER.
  TLIBErrSetCode(0);
  EXPECT_EQ(TAVOBDbDelete(h, "absent", 6), -1);
  EXPECT_EQ(TLIBErrGet(), ERR_NOT_FOUND);
}

}  // namespace

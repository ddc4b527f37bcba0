// A line that cannot be read whole, here because it is longer than the
// memory left, is a read failure and never the end of the file: every
// reader fails rather than answer from the lines before it, and every
// writer fails rather than rewrite the file cut short there. The file stays
// byte for byte as it was.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdio>
#include <functional>
#include <ostream>
#include <string>

#include "support/case_name.h"
#include "support/files.h"
#include "support/memory_limit.h"
#include "support/temp_dir.h"
#include "tavosdk/base.h"
#include "tavosdk/conffile.h"
#include "tavosdk/szlist.h"

namespace {

using tavo::testing::CaseName;
using tavo::testing::LimitedOutcome;
using tavo::testing::ReadFile;
using tavo::testing::TempDir;
using tavo::testing::WriteFile;

constexpr const char *kQuoted = "%s=\"%s\"\n";
// The child may grow by this much; the long line needs twice as much.
constexpr std::size_t kHeadroom = 8u << 20;
constexpr std::size_t kLongLine = 16u << 20;

// Short lines around one line too long to be read under the limit; the keys
// and patterns the cases look for are not in that line.
const std::string &Content() {
  static const std::string content = "a=1\n[s]\nx=" + std::string(kLongLine, 'y') + "\nb=2\n[t]\nc=3\n";
  return content;
}

int SectionCount(const char *path, const char *section) {
  TLIBSZHASH *hash = TLIBSzHashAlloc(512);
  if (hash == nullptr) return -3;
  int rc = TLIBFileGetSection(path, section, &hash);
  TLIBSzHashFree(hash);
  return rc;
}

struct ReadCase {
  const char *name;
  std::function<int(const char *path)> call;
  int rc;
  int err;
  const char *module;  // that recorded err; null when err is 0
};

int GetValue(const char *path, const char *key, int flags) {
  char buf[64];
  return TLIBFileGetKeyValue(path, key, buf, sizeof buf, flags);
}

int GetLine(const char *path, const char *pattern, int flags) {
  char buf[64];
  return TLIBFileGetLine(path, pattern, buf, sizeof buf, flags);
}

const ReadCase kCases[] = {
    // The limit leaves room for the ordinary work: a read that stops on
    // purpose before the long line succeeds.
    {"get stops at the first line of its key", [](const char *p) { return GetValue(p, "a", 0); }, 2, 0,
     nullptr},
    {"get a key after the line", [](const char *p) { return GetValue(p, "b", 0); }, -1, ERR_IO_FAILED,
     "file_get_key_value"},
    {"get the last line of a key before it", [](const char *p) { return GetValue(p, "a", 1); }, -1,
     ERR_IO_FAILED, "file_get_key_value"},
    {"set a key before the line", [](const char *p) { return TLIBFileSetKeyValue(p, "a", "9", kQuoted); }, -1,
     ERR_WRITE_FAILED, "file_set_key_value"},
    {"set a key after the line", [](const char *p) { return TLIBFileSetKeyValue(p, "b", "9", kQuoted); }, -1,
     ERR_WRITE_FAILED, "file_set_key_value"},
    {"set a new key", [](const char *p) { return TLIBFileSetKeyValue(p, "n", "9", nullptr); }, -1,
     ERR_WRITE_FAILED, "file_set_key_value"},
    {"remove a key before the line", [](const char *p) { return TLIBFileRemoveKey(p, "a"); }, -1,
     ERR_WRITE_FAILED, "file_remove_key"},
    {"remove a key after the line", [](const char *p) { return TLIBFileRemoveKey(p, "b"); }, -1,
     ERR_WRITE_FAILED, "file_remove_key"},
    {"get a line after it", [](const char *p) { return GetLine(p, "b=", 0); }, -1, ERR_IO_FAILED,
     "file_get_line"},
    {"get the last matching line", [](const char *p) { return GetLine(p, "a=", LINE_MATCH_LAST); }, -1,
     ERR_IO_FAILED, "file_get_line"},
    {"add a first line", [](const char *p) { return TLIBFileAddLine(p, nullptr, "n=1", 0); }, -1,
     ERR_IO_FAILED, "file_add_line"},
    {"add after a line before it",
     [](const char *p) { return TLIBFileAddLine(p, "a=", "n=1", LINE_ADD_AFTER); }, -1, ERR_IO_FAILED,
     "file_add_line"},
    {"add after a line past it",
     [](const char *p) { return TLIBFileAddLine(p, "c=", "n=1", LINE_ADD_AFTER); }, -1, ERR_IO_FAILED,
     "file_add_line"},
    {"replace a line before it", [](const char *p) { return TLIBFileSetLine(p, "a=", "a=9", 0); }, -1,
     ERR_IO_FAILED, "file_set_line"},
    {"delete a line before it", [](const char *p) { return TLIBFileSetLine(p, "a=", nullptr, 0); }, -1,
     ERR_IO_FAILED, "file_set_line"},
    {"replace a line past it", [](const char *p) { return TLIBFileSetLine(p, "c=", "c=9", 0); }, -1,
     ERR_IO_FAILED, "file_set_line"},
    {"replace a substring", [](const char *p) { return TLIBFileReplaceSubStr(p, "1", "9"); }, -1,
     ERR_IO_FAILED, "file_replace_sub_str"},
    {"read the section holding it", [](const char *p) { return SectionCount(p, "s"); }, -1, ERR_IO_FAILED,
     "file_get_section"},
    {"read a section after it", [](const char *p) { return SectionCount(p, "t"); }, -1, ERR_IO_FAILED,
     "file_get_section"},
};

void PrintTo(const ReadCase &c, std::ostream *os) { *os << c.name; }

class UnreadableLineTest : public ::testing::TestWithParam<ReadCase> {};

TEST_P(UnreadableLineTest, FailsAndLeavesTheFileAsItWas) {
  if (tavo::testing::kAddressSanitizer) GTEST_SKIP() << tavo::testing::kNoLimitUnderAsan;
  if (!tavo::testing::AddressLimitBinds()) GTEST_SKIP() << tavo::testing::kNoLimitUnderEmulator;
  const ReadCase &c = GetParam();
  TempDir dir;
  const std::string path = dir.Join("settings.conf");
  WriteFile(path, Content());

  LimitedOutcome o;
  ASSERT_TRUE(tavo::testing::RunWithAddressLimit(
      kHeadroom,
      [&] {
        TLIBErrSetCode(0);
        LimitedOutcome r;
        r.rc = c.call(path.c_str());
        r.err = TLIBErrGet();
        if (const char *module = TLIBErrGetFile()) std::snprintf(r.module, sizeof r.module, "%s", module);
        return r;
      },
      &o));
  EXPECT_EQ(o.rc, c.rc);
  EXPECT_EQ(o.err, c.err);
  EXPECT_STREQ(o.module, c.module != nullptr ? c.module : "");

  const std::string after = ReadFile(path);
  EXPECT_TRUE(after == Content()) << "the file changed: " << after.size() << " bytes, was "
                                  << Content().size();
}

INSTANTIATE_TEST_SUITE_P(UnderAMemoryLimit, UnreadableLineTest, ::testing::ValuesIn(kCases),
                         CaseName<ReadCase>);

}  // namespace

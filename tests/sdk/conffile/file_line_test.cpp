/*
 * Tests the line-level functions of the conffile library: flag matching, fetching, adding, setting
 * or deleting a line, substring replacement, section headers and reading a section into a hash.
 * Most suites are table-driven. Each case writes its input into a fresh TempDir, clears the
 * library's error code with TLIBErrSetCode(0), makes one call, and then checks the return value,
 * TLIBErrGet() and the file's bytes afterwards. Writer cases also check that no ".tmp" file is
 * left beside the target. The error code is the only state the cases share, which is why it is
 * reset before every call.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cctype>
#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "support/case_name.h"
#include "support/files.h"
#include "support/temp_dir.h"
#include "tavosdk/base.h"
#include "tavosdk/conffile.h"
#include "tavosdk/szlist.h"

namespace {

using tavo::testing::CaseName;
using tavo::testing::FileExists;
using tavo::testing::PathOfLength;
using tavo::testing::ReadFile;
using tavo::testing::TempDir;
using tavo::testing::WriteFile;

// Short aliases for the library's flags keep the case tables on one line each.
constexpr int kPrefix = LINE_MATCH_PREFIX;
constexpr int kSuffix = LINE_MATCH_SUFFIX;
constexpr int kNoCase = LINE_MATCH_NOCASE;
constexpr int kLast = LINE_MATCH_LAST;
constexpr int kAfter = LINE_ADD_AFTER;

// Returns 0 when stat fails. The inode shows whether a writer changed the file in place or put a
// new file at the same path.
ino_t InodeOf(const std::string &path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// ---------------------------------------------------------------------------
// The match flags.

struct MatchCase {
  // CaseName<MatchCase> turns this into the test's name.
  const char *name;
  const char *line;
  const char *pattern;
  int flags;
  // 1 when the line matches the pattern under the flags, 0 when it does not.
  int result;
};

// Only the first byte marks a comment, so " #abc" can still match. With both prefix and suffix
// set, only the prefix is tested. The suffix is compared before the LF, so a CR stays part of the
// line and "def\r" does not end in "def". Unknown positive bits are ignored, but negative flags
// are refused further down.
const MatchCase kMatchCases[] = {
    {"anywhere", "abc def\n", "c d", 0, 1},
    {"absent", "abc def\n", "xyz", 0, 0},
    {"empty pattern", "abc\n", "", 0, 1},
    {"prefix", "abc def\n", "abc", kPrefix, 1},
    {"prefix after a blank", " abc\n", "abc", kPrefix, 0},
    {"prefix found later only", "xabc abc\n", "abc", kPrefix, 0},
    {"suffix", "abc def\n", "def", kSuffix, 1},
    {"suffix of a last line without line feed", "abc def", "def", kSuffix, 1},
    {"suffix is before the line feed, CR included", "abc def\r\n", "def", kSuffix, 0},
    {"suffix longer than the line", "ef\n", "def", kSuffix, 0},
    {"suffix not at the end", "abc def\n", "abc", kSuffix, 0},
    {"prefix wins over suffix: prefix holds", "def abc\n", "def", kPrefix | kSuffix, 1},
    {"prefix wins over suffix: only suffix holds", "abc def\n", "def", kPrefix | kSuffix, 0},
    {"hash comment", "#abc\n", "abc", 0, 0},
    {"semicolon comment", ";abc\n", ";abc", kPrefix, 0},
    {"comment sign after a blank", " #abc\n", "#abc", 0, 1},
    {"case counts", "ABC def\n", "abc", 0, 0},
    {"no case", "ABC def\n", "abc", kNoCase, 1},
    {"no case prefix", "Admin:x:0\n", "admin:", kNoCase | kPrefix, 1},
    {"no case, upper-cased through Unicode", "straße\n", "STRASSE", kNoCase | kPrefix, 1},
    {"no case suffix, Unicode", "Gruß\n", "GRUSS", kNoCase | kSuffix, 1},
    {"no case, text that is not UTF-8", "\xff abc\n", "ABC", kNoCase, 0},
    {"last does not change a match", "abc\n", "abc", kLast, 1},
    {"unknown bits are ignored", "abc\n", "abc", 0x100 | 0x800, 1},
};

class LineMatchTest : public ::testing::TestWithParam<MatchCase> {};

TEST_P(LineMatchTest, AppliesTheFlags) {
  const MatchCase &c = GetParam();
  // TLIBFileLineMatch reads no file; it judges the given line text alone.
  EXPECT_EQ(TLIBFileLineMatch(c.line, c.pattern, c.flags), c.result);
}

// The name field of each table entry becomes the instantiated test's name.
INSTANTIATE_TEST_SUITE_P(Flags, LineMatchTest, ::testing::ValuesIn(kMatchCases), CaseName<MatchCase>);

// Missing arguments and negative flags give 0, a plain "no match", rather than -1.
TEST(LineMatch, RefusesMissingArgumentsAndNegativeFlags) {
  EXPECT_EQ(TLIBFileLineMatch(nullptr, "a", 0), 0);
  EXPECT_EQ(TLIBFileLineMatch("a", nullptr, 0), 0);
  EXPECT_EQ(TLIBFileLineMatch("a", "a", -1), 0);
}

// ---------------------------------------------------------------------------
// Getting a line.

struct GetCase {
  const char *name;
  const char *content;
  const char *pattern;
  int flags;
  // Buffer size handed to TLIBFileGetLine; it must not exceed the 64-byte buffer below.
  int size;
  // Bytes the line needs, including its terminating zero, e.g. "user:x" gives 7. It is 0 when
  // nothing matches.
  int result;
  const char *text;  // expected text when result > 0
};

// A kept CR counts toward the result: "a\r" gives 3. In "last match decides the size", only the
// chosen line "k" must fit into 2 bytes; the longer first match is not measured against the
// buffer.
const GetCase kGetCases[] = {
    {"first match", "a\nuser:x\nuser:y\n", "user:", 0, 64, 7, "user:x"},
    {"last match", "a\nuser:x\nuser:y\n", "user:", kLast, 64, 7, "user:y"},
    {"comments never match", "#user:1\nuser:2\n", "user:", 0, 64, 7, "user:2"},
    {"prefix", "auth users = a\nxauth users = b\n", "auth users =", kPrefix, 64, 15, "auth users = a"},
    {"last line without line feed", "x\nlast", "la", 0, 64, 5, "last"},
    {"carriage return is kept", "a\r\n", "a", 0, 64, 3, "a\r"},
    {"ten characters need eleven bytes", "0123456789\n", "0", 0, 11, 11, "0123456789"},
    {"last match decides the size", "k-long-line\nk\n", "k", kLast, 2, 2, "k"},
    {"no match", "a\nb\n", "c", 0, 64, 0, nullptr},
    {"empty file", "", "a", 0, 64, 0, nullptr},
};

class GetLineTest : public ::testing::TestWithParam<GetCase> {};

TEST_P(GetLineTest, FetchesTheMatchingLine) {
  const GetCase &c = GetParam();
  TempDir dir;
  const std::string path = dir.Join("rsyncd.conf");
  WriteFile(path, c.content);
  char buf[64];
  // The buffer is filled with 'X' so the check below can prove the function zeroed the whole
  // buffer, not just the terminator.
  std::memset(buf, 'X', sizeof buf);
  TLIBErrSetCode(0);
  EXPECT_EQ(TLIBFileGetLine(path.c_str(), c.pattern, buf, c.size, c.flags), c.result);
  if (c.result > 0) {
    EXPECT_STREQ(buf, c.text);
    // Every byte of the buffer was cleared first.
    for (int i = c.result; i < c.size; ++i) EXPECT_EQ(buf[i], '\0') << i;
    EXPECT_EQ(TLIBErrGet(), 0);
  } else {
    // A miss returns 0 and records ERR_NOT_FOUND instead of failing with -1.
    EXPECT_EQ(TLIBErrGet(), ERR_NOT_FOUND);
  }
}

INSTANTIATE_TEST_SUITE_P(Lines, GetLineTest, ::testing::ValuesIn(kGetCases), CaseName<GetCase>);

// An 11-byte line does not fit 10 bytes, which gives ERR_BUFFER_TOO_SMALL. A size of 0 is a bad
// parameter, and a directory fails at opening, just like a missing file.
TEST(GetLine, RefusesSmallBuffersBadArgumentsAndUnreadablePaths) {
  TempDir dir;
  const std::string path = dir.Join("f");
  WriteFile(path, "0123456789\n");
  const std::string missing = dir.Join("missing");
  char buf[16];
  struct Case {
    const char *path, *pattern;
    char *buf;
    int size, flags, code;
  } cases[] = {
      {path.c_str(), "0", buf, 10, 0, ERR_BUFFER_TOO_SMALL},
      {nullptr, "0", buf, 16, 0, ERR_BAD_PARAMETER},
      {path.c_str(), nullptr, buf, 16, 0, ERR_BAD_PARAMETER},
      {path.c_str(), "0", nullptr, 16, 0, ERR_BAD_PARAMETER},
      {path.c_str(), "0", buf, 0, 0, ERR_BAD_PARAMETER},
      {path.c_str(), "0", buf, 16, -1, ERR_BAD_PARAMETER},
      {missing.c_str(), "0", buf, 16, 0, ERR_OPEN_FAILED},
      {dir.path().c_str(), "0", buf, 16, 0, ERR_OPEN_FAILED},
  };
  for (const Case &c : cases) {
    TLIBErrSetCode(0);
    // The expected code is streamed so that a failure names its case.
    EXPECT_EQ(TLIBFileGetLine(c.path, c.pattern, c.buf, c.size, c.flags), -1) << c.code;
    EXPECT_EQ(TLIBErrGet(), c.code);
  }
}

// ---------------------------------------------------------------------------
// Adding a line.

struct AddCase {
  const char *name;
  // For a null value no file is written before the call.
  const char *before;  // null: the file does not exist
  const char *pattern;
  const char *line;
  int flags;
  // 1 when the line was written, 0 when the pattern matched no line.
  int result;
  const char *after;
};

// Without kAfter the line goes before the match, or first when there is no pattern; with kAfter it
// goes after the match or at the end. A last line without a line feed gains one. A missing file is
// created holding only the line, whatever the pattern.
const AddCase kAddCases[] = {
    {"no pattern: first line", "a\nb\nc\n", nullptr, "new", 0, 1, "new\na\nb\nc\n"},
    {"no pattern, after: appended", "a\nb\nc\n", nullptr, "new", kAfter, 1, "a\nb\nc\nnew\n"},
    {"appended after a last line without line feed", "a\nb", nullptr, "new", kAfter, 1, "a\nb\nnew\n"},
    {"appended to an empty file", "", nullptr, "new", kAfter, 1, "new\n"},
    {"first line of an empty file", "", nullptr, "new", 0, 1, "new\n"},
    {"before the match", "a\nb\nc\n", "b", "new", 0, 1, "a\nnew\nb\nc\n"},
    {"after the match", "a\nb\nc\n", "b", "new", kAfter, 1, "a\nb\nnew\nc\n"},
    {"after a matching last line", "a\nb\nc\n", "c", "new", kAfter, 1, "a\nb\nc\nnew\n"},
    {"after a matching last line without line feed", "a\nb", "b", "new", kAfter, 1, "a\nb\nnew\n"},
    {"before the last match", "x1\ny\nx2\n", "x", "new", kLast, 1, "x1\ny\nnew\nx2\n"},
    {"after the first match", "lock file = a\nlock file = b\n", "lock file =", "use chroot = no", kAfter, 1,
     "lock file = a\nuse chroot = no\nlock file = b\n"},
    {"comments are passed over", "#b\nb\n", "b", "new", 0, 1, "#b\nnew\nb\n"},
    {"prefix needs the first byte", " b\nb\n", "b", "new", kPrefix, 1, " b\nnew\nb\n"},
    {"no match leaves the file", "a\nb\n", "z", "new", kAfter, 0, "a\nb\n"},
    {"missing file: created, pattern not consulted", nullptr, "z", "new", 0, 1, "new\n"},
    {"missing file, no pattern", nullptr, nullptr, "new", kAfter, 1, "new\n"},
};

class AddLineTest : public ::testing::TestWithParam<AddCase> {};

TEST_P(AddLineTest, InsertsTheLine) {
  const AddCase &c = GetParam();
  TempDir dir;
  const std::string path = dir.Join("group");
  // Leaves the path absent for the "missing file" cases.
  if (c.before != nullptr) WriteFile(path, c.before);
  TLIBErrSetCode(0);
  EXPECT_EQ(TLIBFileAddLine(path.c_str(), c.pattern, c.line, c.flags), c.result);
  EXPECT_EQ(ReadFile(path), c.after);
  // ERR_NOT_FOUND accompanies only the no-match result; success leaves the code at 0.
  EXPECT_EQ(TLIBErrGet(), c.result == 0 ? ERR_NOT_FOUND : 0);
  // Every change, whether it succeeds or not, must clean up its temporary file.
  EXPECT_FALSE(FileExists(path + ".tmp"));
}

INSTANTIATE_TEST_SUITE_P(Lines, AddLineTest, ::testing::ValuesIn(kAddCases), CaseName<AddCase>);

// Appending without a pattern writes into the file itself; every other
// change replaces the file by a new one.
TEST(AddLine, AppendsInPlaceAndRewritesOtherwise) {
  TempDir dir;
  const std::string path = dir.Join("rsyncd.secrets");
  WriteFile(path, "a:1\n", 0600);
  // An unchanged inode after the append shows it wrote into the existing file.
  ino_t before = InodeOf(path);
  ASSERT_EQ(TLIBFileAddLine(path.c_str(), nullptr, "b:2", kAfter), 1);
  EXPECT_EQ(InodeOf(path), before);
  ASSERT_EQ(TLIBFileAddLine(path.c_str(), nullptr, "z:0", 0), 1);
  // Prepending puts a new file at the path, so the inode differs, yet the content keeps every
  // earlier line.
  EXPECT_NE(InodeOf(path), before);
  EXPECT_EQ(ReadFile(path), "z:0\na:1\nb:2\n");
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);  // the private file stayed private
}

// ---------------------------------------------------------------------------
// Setting and deleting a line.

struct SetCase {
  const char *name;
  const char *before;  // null: the file does not exist
  const char *pattern;
  // A null line deletes the matched line instead of replacing it.
  const char *line;  // null: delete
  int flags;
  int result;
  const char *after;
};

// Only one line changes per call: the first match, or the last one with kLast. For a missing file
// the call still reports 1 and creates the file, holding the line or, when deleting, nothing.
const SetCase kSetCases[] = {
    {"replaces the first match only", "u1:x\nu2:y\nu1:z\n", "u1:", "u1:new", kPrefix, 1,
     "u1:new\nu2:y\nu1:z\n"},
    {"replaces the last match", "u1:x\nu2:y\nu1:z\n", "u1:", "u1:new", kPrefix | kLast, 1,
     "u1:x\nu2:y\nu1:new\n"},
    {"deletes the first match only", "u1:x\nu2:y\nu1:z\n", "u1:", nullptr, kPrefix, 1, "u2:y\nu1:z\n"},
    {"deletes a last line without line feed", "a\nb", "b", nullptr, 0, 1, "a\n"},
    {"replaces a last line without line feed", "a\nb", "b", "c", 0, 1, "a\nc\n"},
    {"comments are passed over", "#u1:x\nu1:y\n", "u1:", "u1:new", 0, 1, "#u1:x\nu1:new\n"},
    {"no case", "Admin:x\n", "admin:", "admin:y", kNoCase | kPrefix, 1, "admin:y\n"},
    {"no match leaves the file", "a\nb\n", "z", "new", 0, 0, "a\nb\n"},
    {"missing file: created with the line", nullptr, "z", "new", 0, 1, "new\n"},
    {"missing file, delete: created empty", nullptr, "z", nullptr, 0, 1, ""},
};

class SetLineTest : public ::testing::TestWithParam<SetCase> {};

TEST_P(SetLineTest, ReplacesOrDeletesTheLine) {
  const SetCase &c = GetParam();
  TempDir dir;
  const std::string path = dir.Join("passwd");
  if (c.before != nullptr) WriteFile(path, c.before);
  TLIBErrSetCode(0);
  EXPECT_EQ(TLIBFileSetLine(path.c_str(), c.pattern, c.line, c.flags), c.result);
  EXPECT_EQ(ReadFile(path), c.after);
  // As with adding, only a miss sets ERR_NOT_FOUND.
  EXPECT_EQ(TLIBErrGet(), c.result == 0 ? ERR_NOT_FOUND : 0);
  EXPECT_FALSE(FileExists(path + ".tmp"));
}

INSTANTIATE_TEST_SUITE_P(Lines, SetLineTest, ::testing::ValuesIn(kSetCases), CaseName<SetCase>);

// ---------------------------------------------------------------------------
// The writers refuse what could add lines of its own, and paths that do not
// fit; the file stays as it was.

TEST(LineWriters, RefuseLineBreaksBadArgumentsAndLongPaths) {
  TempDir dir;
  const std::string path = dir.Join("passwd");
  const std::string before = "root:x:0:0::/root:/bin/sh\nguest:x:1:1::/:/bin/false\n";
  // A path of 1020 characters is refused by add and set, while 1019 is accepted below. For the
  // substring replacement the bounds are 252 and 251.
  const std::string too_long = PathOfLength(dir, "passwd", 1020);
  const std::string too_long_short = PathOfLength(dir, "passwd", 252);
  const char *f = path.c_str();
  // A directory path, which every writer must refuse without touching it.
  const char *d = dir.path().c_str();
  const char *l = too_long.c_str();
  const char *s = too_long_short.c_str();
  struct Case {
    const char *what;
    // The lambdas capture by reference, so the pointers above must stay valid until the loop has
    // run.
    std::function<int()> call;
  } cases[] = {
      {"add: line with LF", [&] { return TLIBFileAddLine(f, nullptr, "x\nevil::0:0::/:/bin/sh", kAfter); }},
      {"add: line with CR", [&] { return TLIBFileAddLine(f, "guest", "x\revil", 0); }},
      {"add: null path", [&] { return TLIBFileAddLine(nullptr, nullptr, "x", 0); }},
      {"add: null line", [&] { return TLIBFileAddLine(f, nullptr, nullptr, 0); }},
      {"add: negative flags", [&] { return TLIBFileAddLine(f, nullptr, "x", -1); }},
      {"add: directory", [&] { return TLIBFileAddLine(d, nullptr, "x", kAfter); }},
      {"add: path too long", [&] { return TLIBFileAddLine(l, nullptr, "x", kAfter); }},
      {"set: line with LF",
       [&] { return TLIBFileSetLine(f, "guest:", "guest:x\nevil::0:0::/:/bin/sh", kPrefix); }},
      {"set: line with CR", [&] { return TLIBFileSetLine(f, "guest:", "guest\r", kPrefix); }},
      {"set: null path", [&] { return TLIBFileSetLine(nullptr, "guest:", "x", 0); }},
      {"set: null pattern", [&] { return TLIBFileSetLine(f, nullptr, "x", 0); }},
      {"set: negative flags", [&] { return TLIBFileSetLine(f, "guest:", "x", -2); }},
      {"set: directory", [&] { return TLIBFileSetLine(d, "guest:", "x", 0); }},
      {"set: path too long", [&] { return TLIBFileSetLine(l, "guest:", "x", 0); }},
      {"replace: new with LF", [&] { return TLIBFileReplaceSubStr(f, "guest", "guest\nevil"); }},
      {"replace: old with LF", [&] { return TLIBFileReplaceSubStr(f, "/root:/bin/sh\n", "x"); }},
      {"replace: new with CR", [&] { return TLIBFileReplaceSubStr(f, "guest", "\r"); }},
      {"replace: empty old", [&] { return TLIBFileReplaceSubStr(f, "", "x"); }},
      {"replace: null old", [&] { return TLIBFileReplaceSubStr(f, nullptr, "x"); }},
      {"replace: null new", [&] { return TLIBFileReplaceSubStr(f, "guest", nullptr); }},
      {"replace: null path", [&] { return TLIBFileReplaceSubStr(nullptr, "guest", "x"); }},
      {"replace: path too long", [&] { return TLIBFileReplaceSubStr(s, "guest", "x"); }},
  };
  // The file is written after the table is built and before any call, so every refused call meets
  // the same bytes.
  WriteFile(path, before);
  for (const Case &c : cases) {
    TLIBErrSetCode(0);
    EXPECT_EQ(c.call(), -1) << c.what;
    EXPECT_EQ(TLIBErrGet(), ERR_BAD_PARAMETER) << c.what;
    // A refused call must leave the file exactly as it was.
    EXPECT_EQ(ReadFile(path), before) << c.what;
  }
}

TEST(LineWriters, AcceptPathsOfTheLongestLengths) {
  TempDir dir;
  const std::string longest = PathOfLength(dir, "f", 1019);
  ASSERT_EQ(longest.size(), 1019u);
  EXPECT_EQ(TLIBFileAddLine(longest.c_str(), nullptr, "a", kAfter), 1);
  EXPECT_EQ(TLIBFileSetLine(longest.c_str(), "a", "b", 0), 1);
  const std::string longest_short = PathOfLength(dir, "f", 251);
  ASSERT_EQ(longest_short.size(), 251u);
  EXPECT_EQ(TLIBFileReplaceSubStr(longest_short.c_str(), "b", "c"), 1);
  // All three calls act on dir/f, which both long paths name. The set turned "a" into "b" and the
  // replacement turned that into "c".
  EXPECT_EQ(ReadFile(dir.Join("f")), "c\n");
}

// ---------------------------------------------------------------------------
// Replacing a substring.

struct ReplaceCase {
  const char *name;
  const char *before;
  const char *old_text;
  const char *new_text;
  // Number of occurrences replaced.
  int result;
  const char *after;
};

// Matches are taken left to right without overlap: "aaa" with "aa" gives "ba" and a count of 1.
// Replacement text is not searched again. Unlike line matching, comment lines are changed too.
// Unlike add and set, a missing final line feed stays missing.
const ReplaceCase kReplaceCases[] = {
    {"every occurrence", "a-b-c\n-\n", "-", "+", 3, "a+b+c\n+\n"},
    {"the new text is not searched again", "aa\n", "a", "aa", 2, "aaaa\n"},
    {"occurrences do not overlap", "aaa\n", "aa", "b", 1, "ba\n"},
    {"comments are changed too", "#@old,\n@old,x,\n", "@old,", "@new,", 2, "#@new,\n@new,x,\n"},
    {"empty replacement removes", "a, b, c\n", ", ", "", 2, "abc\n"},
    {"last line keeps lacking its line feed", "x\nold", "old", "new", 1, "x\nnew"},
    {"nothing to replace", "a\nb", "z", "y", 0, "a\nb"},
};

class ReplaceSubStrTest : public ::testing::TestWithParam<ReplaceCase> {};

TEST_P(ReplaceSubStrTest, ReplacesEachOccurrenceOnce) {
  const ReplaceCase &c = GetParam();
  TempDir dir;
  const std::string path = dir.Join("smb.conf");
  WriteFile(path, c.before);
  // Successful replacement is not checked for the error code here.
  EXPECT_EQ(TLIBFileReplaceSubStr(path.c_str(), c.old_text, c.new_text), c.result);
  EXPECT_EQ(ReadFile(path), c.after);
  EXPECT_FALSE(FileExists(path + ".tmp"));
}

INSTANTIATE_TEST_SUITE_P(Lines, ReplaceSubStrTest, ::testing::ValuesIn(kReplaceCases), CaseName<ReplaceCase>);

TEST(ReplaceSubStr, FailsOnUnreadablePathsWithoutLeavingATemporaryFile) {
  TempDir dir;
  // A missing path and a directory both fail with ERR_OPEN_FAILED, and neither may leave
  // "<path>.tmp" behind.
  for (const std::string &path : {dir.Join("missing"), dir.path()}) {
    TLIBErrSetCode(0);
    EXPECT_EQ(TLIBFileReplaceSubStr(path.c_str(), "a", "b"), -1) << path;
    EXPECT_EQ(TLIBErrGet(), ERR_OPEN_FAILED);
    EXPECT_FALSE(FileExists(path + ".tmp"));
  }
}

// ---------------------------------------------------------------------------
// Section headers.

TEST(MatchSection, ComparesTheHeaderAndAllowsTrailingWhiteSpaceOnly) {
  struct Case {
    const char *line;
    // -1 makes the loop use the strlen of line.
    int length;  // -1: the whole line
    const char *name;
    int result;
  } cases[] = {
      {"[global]\n", -1, "global", 1},
      {"[global] \t\r\v\f\n", -1, "global", 1},
      {"[global] ; comment\n", -1, "global", 0},
      {" [global]\n", -1, "global", 0},
      {"[Global]\n", -1, "global", 0},
      {"[globalx]\n", -1, "global", 0},
      {"[glob]\n", -1, "global", 0},
      {"[global", -1, "global", 0},
      {"[]\n", -1, "", 1},
      {"[global] junk", 8, "global", 1},  // only the first length bytes count
      {"[global] junk", 3, "global", 1},  // short of the "]": the header alone decides
  };
  for (const Case &c : cases) {
    int length = c.length < 0 ? static_cast<int>(std::strlen(c.line)) : c.length;
    EXPECT_EQ(TLIBFileMatchSection(c.line, length, c.name), c.result) << c.line << " / " << c.name;
  }
  TLIBErrSetCode(0);
  // Null arguments give -1 with ERR_BAD_PARAMETER. TLIBFileLineMatch, by contrast, simply answers
  // 0.
  EXPECT_EQ(TLIBFileMatchSection(nullptr, 3, "a"), -1);
  EXPECT_EQ(TLIBErrGet(), ERR_BAD_PARAMETER);
  TLIBErrSetCode(0);
  EXPECT_EQ(TLIBFileMatchSection("[a]", 3, nullptr), -1);
  EXPECT_EQ(TLIBErrGet(), ERR_BAD_PARAMETER);
}

// Only the first length bytes are looked at. "[a]" cut to 2 has no closing bracket, while
// "[a]junk" cut to 3 is a header.
TEST(IsSectionLine, NeedsABracketAtEachEnd) {
  struct Case {
    const char *line;
    int length;  // -1: the whole line
    int result;
  } cases[] = {
      {"[a]\n", -1, 1},   {"[a b]  \t\r\n", -1, 1}, {"[]", -1, 1},
      {"[a] x\n", -1, 0}, {" [a]\n", -1, 0},        {"[", -1, 0},
      {"]", -1, 0},       {"[ \n", -1, 0},          {"[a]", 2, 0},
      {"[a]", 0, 0},      {"[a]junk", 3, 1},
  };
  for (const Case &c : cases) {
    int length = c.length < 0 ? static_cast<int>(std::strlen(c.line)) : c.length;
    EXPECT_EQ(TLIBFileIsSectionLine(c.line, length), c.result) << c.line << " / " << length;
  }
  // A null line is simply not a header: the result is 0, not -1.
  EXPECT_EQ(TLIBFileIsSectionLine(nullptr, 3), 0);
}

// ---------------------------------------------------------------------------
// Reading a section.

using HashPtr = std::unique_ptr<TLIBSZHASH, decltype(&TLIBSzHashFree)>;

// Owns the hash for the lifetime of a test and frees it with TLIBSzHashFree.
struct Section {
  HashPtr hash{TLIBSzHashAlloc(0), &TLIBSzHashFree};
  int Read(const std::string &path, const char *name) {
    // TLIBFileGetSection takes the hash by address and may leave a different pointer in h. So
    // ownership is given up for the call and taken back from whatever h then holds.
    TLIBSZHASH *h = hash.release();
    int n = TLIBFileGetSection(path.c_str(), name, &h);
    hash.reset(h);
    return n;
  }
  std::string Get(const char *key) const {
    const char *v = SzTLIBSzHashGetValue(hash.get(), key);
    // "(absent)" tells a missing key apart from an empty value such as realm's "".
    return v != nullptr ? v : "(absent)";
  }
};

// Leading blanks before a key and the quotes around a value are dropped. A "#" line with "="
// becomes a key. Lines without "=" and the empty-key line are not stored, and the second [global]
// is never reached.
constexpr const char *kSmbConf =
    "# Samba configuration\n"
    "[global]\n"
    "\tworkgroup = HOME\n"
    "  security = \"user\"\n"
    "#comment = kept as a key\n"
    "no sign here\n"
    "= empty key\n"
    "realm=\n"
    "[share]\n"
    "path = /volume1/share\n"
    "[global]\n"
    "workgroup = SECOND\n";

TEST(GetSection, ReadsThePairsOfTheFirstSectionOfTheName) {
  TempDir dir;
  const std::string path = dir.Join("smb.conf");
  WriteFile(path, kSmbConf);
  Section s;
  ASSERT_NE(s.hash, nullptr);
  // The four pairs are workgroup, security, #comment and realm; workgroup keeps HOME from the
  // first [global].
  EXPECT_EQ(s.Read(path, "global"), 4);
  EXPECT_EQ(s.Get("workgroup"), "HOME");
  EXPECT_EQ(s.Get("security"), "user");
  EXPECT_EQ(s.Get("#comment"), "kept as a key");
  EXPECT_EQ(s.Get("realm"), "");
  EXPECT_EQ(s.Get("no sign here"), "(absent)");
  EXPECT_EQ(s.Get("path"), "(absent)");

  // The pairs are added to what the hash holds.
  EXPECT_EQ(s.Read(path, "share"), 5);
  // Read returned 5, the four pairs already in the hash plus path, so the count covers the whole
  // hash and not just this section.
  EXPECT_EQ(s.Get("path"), "/volume1/share");
}

// Headers must follow the same rules as in TLIBFileMatchSection. A section ends at the next line
// that begins with "[", and a last pair without a line feed still counts.
TEST(GetSection, FindsOnlyRealHeaders) {
  TempDir dir;
  struct Case {
    const char *content;
    int count;
  } cases[] = {
      {"[global] ; comment\nk = 1\n", 0},
      {" [global]\nk = 1\n", 0},
      {"[Global]\nk = 1\n", 0},
      {"[global]  \t\nk = 1\n", 1},
      {"[global]\nk = 1\n[broken\nj = 2\n", 1},  // any line starting with "[" ends it
      {"[global]\nk = 1", 1},
      {"[other]\nk = 1\n", 0},
      {"", 0},
  };
  for (const Case &c : cases) {
    const std::string path = dir.Join("smb.conf");
    WriteFile(path, c.content);
    // A fresh hash for each case keeps the counts from adding up across contents.
    Section s;
    EXPECT_EQ(s.Read(path, "global"), c.count) << c.content;
  }
}

TEST(GetSection, RefusesBadArgumentsAndUnreadablePaths) {
  TempDir dir;
  const std::string path = dir.Join("smb.conf");
  WriteFile(path, kSmbConf);
  const std::string missing = dir.Join("missing");
  Section s;
  TLIBSZHASH *null_hash = nullptr;
  struct Case {
    const char *path, *name;
    TLIBSZHASH **phash;
    int code;
  } cases[] = {
      {nullptr, "global", nullptr, ERR_BAD_PARAMETER},
      {path.c_str(), nullptr, nullptr, ERR_BAD_PARAMETER},
      {path.c_str(), "global", &null_hash, ERR_BAD_PARAMETER},
      {missing.c_str(), "global", nullptr, ERR_OPEN_FAILED},
  };
  for (const Case &c : cases) {
    TLIBErrSetCode(0);
    TLIBSZHASH *h = s.hash.release();
    // Missing path or name is refused before the file is opened. A readable path with a null hash
    // is refused too, while a missing file gives ERR_OPEN_FAILED.
    int n = TLIBFileGetSection(c.path, c.name, c.phash == &null_hash ? c.phash : &h);
    s.hash.reset(h);
    EXPECT_EQ(n, -1);
    EXPECT_EQ(TLIBErrGet(), c.code);
  }
  TLIBErrSetCode(0);
  // A null pointer in place of the hash's address is refused as well.
  EXPECT_EQ(TLIBFileGetSection(path.c_str(), "global", nullptr), -1);
  EXPECT_EQ(TLIBErrGet(), ERR_BAD_PARAMETER);
}

}  // namespace

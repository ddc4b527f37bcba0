/*
 * Checks the key/value functions of the conffile library on files in a temporary directory:
 * reading one key's value, setting a key, removing a key, and matching a single line to a key.
 * Most checks are tables run as parameterized suites. Each case writes the file, clears the error
 * code with TLIBErrSetCode(0), makes one call, then compares the return value, the code TLIBErrGet
 * reports and the file's text afterwards. Clearing first means any code seen afterwards was left
 * by the call under test, and a 0 after a success shows the call recorded nothing. Set and remove
 * cases also check that no ".tmp" file is left beside the target, that the file's mode survives,
 * and that a planted temporary file is not written through.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstring>
#include <string>
#include <utility>

#include "support/case_name.h"
#include "support/files.h"
#include "support/temp_dir.h"
#include "tavosdk/base.h"
#include "tavosdk/conffile.h"

namespace {

using tavo::testing::CaseName;
using tavo::testing::FileExists;
using tavo::testing::PathOfLength;
using tavo::testing::ReadFile;
using tavo::testing::TempDir;
using tavo::testing::WriteFile;

// Key first, then the value in double quotes, then one line feed. This is the quoted form that the
// get cases strip back to the bare value.
constexpr const char *kQuoted = "%s=\"%s\"\n";

// ---------------------------------------------------------------------------
// Reading: the line grammar.

struct GetCase {
  const char *name;
  const char *content;
  const char *key;
  // Bit 0 picks the last line of the key that has a value instead of the first line of the key.
  // The table shows the other bits have no effect.
  int flags;
  // A positive result is the value's length plus one, the buffer size the value needs with its
  // terminator: "v a l" gives 6 and "" gives 1. A key that is absent and a key with no value both
  // give 0.
  int result;         // expected return value
  const char *value;  // expected value when result > 0
};

// Blanks around the key, the sign and the value are trimmed, and one enclosing pair of quotes goes
// only if both quotes are there. Worked example: "  k  =  \"x\"  " yields x, so the result is 2. A
// lone opening quote stays, so "\"v" yields 3.
const GetCase kGetCases[] = {
    {"quoted", "a=\"1\"\nk=\"v a l\"\n", "k", 0, 6, "v a l"},
    {"unquoted", "k=plain\n", "k", 0, 6, "plain"},
    {"blanks around the sign", "  k  =  \"x\"  \n", "k", 0, 2, "x"},
    {"tab and CRLF", "k\t=\tv\r\n", "k", 0, 2, "v"},
    {"empty quotes are an empty value", "k=\"\"\n", "k", 0, 1, ""},
    {"blanks only are an empty value", "k=   \n", "k", 0, 1, ""},
    {"nothing after the sign is no value", "k=\n", "k", 0, 0, nullptr},
    {"nothing after the sign on a last line", "k=", "k", 0, 0, nullptr},
    {"bare word has no value", "k\n", "k", 0, 0, nullptr},
    {"blank before the closing quote stays", "k=\"v \"\n", "k", 0, 3, "v "},
    {"opening quote alone stays", "k=\"v\n", "k", 0, 3, "\"v"},
    {"inner quotes stay", "k=\"a\"b\"\n", "k", 0, 4, "a\"b"},
    {"only one pair of quotes goes", "k=\"\"v\"\"\n", "k", 0, 4, "\"v\""},
    {"quoted key", "\"k\"=v\n", "k", 0, 2, "v"},
    {"hash comment", "#k=v\n", "k", 0, 0, nullptr},
    {"semicolon comment", ";k=v\n", "k", 0, 0, nullptr},
    {"comment sign after blanks belongs to the key", " #k=v\n", "#k", 0, 2, "v"},
    {"... and is not the plain key", " #k=v\n", "k", 0, 0, nullptr},
    {"line starting with the sign", "=k=v\n", "k", 0, 2, "v"},
    {"further signs belong to the value", "k=a=b\n", "k", 0, 4, "a=b"},
    {"no inline comments", "k=v # note\n", "k", 0, 9, "v # note"},
    {"first line wins", "k=1\nk=22\n", "k", 0, 2, "1"},
    {"bit 0: the last line wins", "k=1\nk=22\n", "k", 1, 3, "22"},
    {"other flag bits are ignored", "k=1\nk=22\n", "k", 0x100, 2, "1"},
    {"first line of the key decides", "k\nk=v\n", "k", 0, 0, nullptr},
    {"bit 0: a later line with a value wins", "k\nk=v\n", "k", 1, 2, "v"},
    {"bit 0: a later line without a value does not", "k=v\nk=\nk\n", "k", 1, 2, "v"},
    {"keys are case-sensitive", "K=1\n", "k", 0, 0, nullptr},
    {"the caller's key is not trimmed", "k=1\n", " k", 0, 0, nullptr},
    {"a longer key is another key", "key=1\nk_2=2\n", "k", 0, 0, nullptr},
    {"last line without a line feed", "a=1\nk=end", "k", 0, 4, "end"},
    {"empty file", "", "k", 0, 0, nullptr},
};

class GetKeyValueTest : public ::testing::TestWithParam<GetCase> {};

TEST_P(GetKeyValueTest, ReadsByTheLineGrammar) {
  const GetCase &c = GetParam();
  TempDir dir;
  const std::string path = dir.Join("settings.conf");
  WriteFile(path, c.content);
  // The buffer is filled with 'X' so the comparison sees only what the call wrote, terminator
  // included.
  char buf[64];
  std::memset(buf, 'X', sizeof buf);
  TLIBErrSetCode(0);
  EXPECT_EQ(TLIBFileGetKeyValue(path.c_str(), c.key, buf, sizeof buf, c.flags), c.result);
  if (c.result > 0) {
    EXPECT_STREQ(buf, c.value);
    EXPECT_EQ(TLIBErrGet(), 0);
  } else {
    // A key with no value and a missing key are reported the same way. The recorded file tag names
    // the reading function.
    EXPECT_EQ(TLIBErrGet(), ERR_NOT_FOUND);
    EXPECT_STREQ(TLIBErrGetFile(), "file_get_key_value");
  }
}

INSTANTIATE_TEST_SUITE_P(Grammar, GetKeyValueTest, ::testing::ValuesIn(kGetCases), CaseName<GetCase>);

// A null buffer with size 0 asks for the needed size: "12345" needs 6. Size 5 is one short, so the
// call fails with ERR_BUFFER_TOO_SMALL and leaves the buffer unwritten.
TEST(GetKeyValue, AsksForTheSizeAndRefusesASmallBuffer) {
  TempDir dir;
  const std::string path = dir.Join("settings.conf");
  WriteFile(path, "name=\"12345\"\n");
  EXPECT_EQ(TLIBFileGetKeyValue(path.c_str(), "name", nullptr, 0, 0), 6);

  char buf[6];
  std::memset(buf, 'X', sizeof buf);
  TLIBErrSetCode(0);
  EXPECT_EQ(TLIBFileGetKeyValue(path.c_str(), "name", buf, 5, 0), -1);
  EXPECT_EQ(TLIBErrGet(), ERR_BUFFER_TOO_SMALL);
  // Only 5 bytes are compared because the untouched buffer has no terminator.
  EXPECT_EQ(std::string(buf, 5), "XXXXX");  // untouched

  EXPECT_EQ(TLIBFileGetKeyValue(path.c_str(), "name", buf, 6, 0), 6);
  EXPECT_STREQ(buf, "12345");
}

// A null buffer is refused here because size is 8; with size 0 it is the size query above. A
// missing directory and a path that names a directory fail at opening, not as bad parameters.
TEST(GetKeyValue, RefusesBadArgumentsAndUnreadablePaths) {
  TempDir dir;
  const std::string path = dir.Join("settings.conf");
  WriteFile(path, "k=v\n");
  char buf[8];
  struct Case {
    const char *path;
    const char *key;
    char *buf;
    int size;
    int flags;
    int code;
  } cases[] = {
      {nullptr, "k", buf, 8, 0, ERR_BAD_PARAMETER},
      {path.c_str(), nullptr, buf, 8, 0, ERR_BAD_PARAMETER},
      {path.c_str(), "k", nullptr, 8, 0, ERR_BAD_PARAMETER},
      {path.c_str(), "k", buf, -1, 0, ERR_BAD_PARAMETER},
      {path.c_str(), "k", buf, 8, -1, ERR_BAD_PARAMETER},
      {"/nonexistent-dir/settings.conf", "k", buf, 8, 0, ERR_OPEN_FAILED},
      {dir.path().c_str(), "k", buf, 8, 0, ERR_OPEN_FAILED},
  };
  for (const Case &c : cases) {
    TLIBErrSetCode(0);
    EXPECT_EQ(TLIBFileGetKeyValue(c.path, c.key, c.buf, c.size, c.flags), -1) << (c.path ? c.path : "(null)");
    EXPECT_EQ(TLIBErrGet(), c.code) << (c.path ? c.path : "(null)");
  }
}

// ---------------------------------------------------------------------------
// Setting a key.

struct SetCase {
  const char *name;
  const char *before;  // null: the file does not exist
  const char *key;
  const char *value;
  // Null selects the default form, which writes the caller's key and the bare value as key=value.
  const char *format;
  const char *after;
};

// With a caller's format, the replaced line's own key text fills the key slot, so "  k  = old"
// becomes "  k  =\"new\"". The default format uses the caller's key instead. A CRLF line is
// rewritten with a plain line feed while other lines keep theirs. In the last case "%%" in the
// format prints one '%', and the key and value are copied as plain text.
const SetCase kSetCases[] = {
    {"replaces in place", "a=\"1\"\nk=\"old\"\nz=\"9\"\n", "k", "new", kQuoted,
     "a=\"1\"\nk=\"new\"\nz=\"9\"\n"},
    {"default format writes the caller's key unquoted", "  k = \"old\"\n", "k", "new", nullptr, "k=new\n"},
    {"a caller's format keeps the line's key text", "  k  = old\n", "k", "new", kQuoted, "  k  =\"new\"\n"},
    {"comment stays, key appended", "#k=\"c\"\n", "k", "new", kQuoted, "#k=\"c\"\nk=\"new\"\n"},
    {"later lines of the key are dropped", "k=1\nx=2\nk=3\n", "k", "new", kQuoted, "k=\"new\"\nx=2\n"},
    {"absent key appended", "a=1\n", "k", "new", kQuoted, "a=1\nk=\"new\"\n"},
    {"appended after a last line without line feed", "a=1", "k", "new", kQuoted, "a=1\nk=\"new\"\n"},
    {"last line without line feed replaced", "a=1\nk=old", "k", "new", kQuoted, "a=1\nk=\"new\"\n"},
    {"bare word replaced", "k\n", "k", "new", kQuoted, "k=\"new\"\n"},
    {"line starting with the sign", "=k=old\n", "k", "new", kQuoted, "k=\"new\"\n"},
    {"CRLF line replaced whole", "k=old\r\nz=1\r\n", "k", "new", kQuoted, "k=\"new\"\nz=1\r\n"},
    {"empty file", "", "k", "new", kQuoted, "k=\"new\"\n"},
    {"missing file is created", nullptr, "k", "new", kQuoted, "k=\"new\"\n"},
    {"missing file, default format", nullptr, "uid", "1025", nullptr, "uid=1025\n"},
    {"value written verbatim", "k=1\n", "k", "say \"hi\"", kQuoted, "k=\"say \"hi\"\"\n"},
    {"empty value", "k=1\n", "k", "", kQuoted, "k=\"\"\n"},
    {"log configuration format", "size=\"1\"\n", "size", "2", "%s\t=\t\"%s\"\n", "size\t=\t\"2\"\n"},
    {"key and value are text, never a format", "k=1\n", "k", "%s%n%d", "%s: %s 100%%\n", "k: %s%n%d 100%\n"},
};

class SetKeyValueTest : public ::testing::TestWithParam<SetCase> {};

TEST_P(SetKeyValueTest, RewritesTheFile) {
  const SetCase &c = GetParam();
  TempDir dir;
  const std::string path = dir.Join("settings.conf");
  if (c.before != nullptr) WriteFile(path, c.before);
  EXPECT_EQ(TLIBFileSetKeyValue(path.c_str(), c.key, c.value, c.format), 1);
  EXPECT_EQ(ReadFile(path), c.after);
  // A successful rewrite leaves no temporary file beside the target.
  EXPECT_FALSE(FileExists(path + ".tmp"));
}

INSTANTIATE_TEST_SUITE_P(Lines, SetKeyValueTest, ::testing::ValuesIn(kSetCases), CaseName<SetCase>);

TEST(SetKeyValue, ReadsBackWhatItWrote) {
  TempDir dir;
  const std::string path = dir.Join("settings.conf");
  WriteFile(path, "# settings\nhostname=\"box\"\n");
  ASSERT_EQ(TLIBFileSetKeyValue(path.c_str(), "hostname", "cellar 2", kQuoted), 1);
  ASSERT_EQ(TLIBFileSetKeyValue(path.c_str(), "timezone", "", kQuoted), 1);
  char buf[32];
  // "cellar 2" is 8 characters, so the result is 9.
  EXPECT_EQ(TLIBFileGetKeyValue(path.c_str(), "hostname", buf, sizeof buf, 0), 9);
  EXPECT_STREQ(buf, "cellar 2");
  EXPECT_EQ(TLIBFileGetKeyValue(path.c_str(), "timezone", buf, sizeof buf, 0), 1);
  EXPECT_STREQ(buf, "");
}

// Text that would add lines of its own, formats that would read key or value
// as anything but text, and paths that do not fit are refused; the file
// stays as it was.
TEST(SetKeyValue, RefusesWhatCouldForgeLinesOrOverflow) {
  TempDir dir;
  const std::string path = dir.Join("settings.conf");
  const std::string before = "admin=\"no\"\nk=\"1\"\n";
  // 1020 characters is refused, while 1019 is accepted in AcceptsThePathOfTheLongestLength.
  const std::string too_long = PathOfLength(dir, "settings.conf", 1020);
  const std::string no_dir = dir.Join("no/such/dir/f");
  // Every format refused here either lacks two bare %s (key first, then value) or has a line feed
  // that is missing, doubled, inside the line, or preceded by a carriage return; "%s: %s 100%%\n"
  // is accepted above. A directory path and a missing directory give ERR_BAD_PARAMETER here, while
  // reading gives ERR_OPEN_FAILED for them.
  struct Case {
    const char *path, *key, *value, *format;
  } cases[] = {
      {nullptr, "k", "v", kQuoted},
      {path.c_str(), nullptr, "v", kQuoted},
      {path.c_str(), "k", nullptr, kQuoted},
      {path.c_str(), "k", "x\"\nadmin=\"yes", kQuoted},
      {path.c_str(), "k", "x\radmin=yes", kQuoted},
      {path.c_str(), "k\nadmin", "yes", kQuoted},
      {path.c_str(), "k", "v", "%d=%s\n"},
      {path.c_str(), "k", "v", "%s=%n%s\n"},
      {path.c_str(), "k", "v", "%s=%5s\n"},
      {path.c_str(), "k", "v", "%s\n"},
      {path.c_str(), "k", "v", "%s=%s=%s\n"},
      {path.c_str(), "k", "v", "%s=%s"},
      {path.c_str(), "k", "v", "%s=%s\n\n"},
      {path.c_str(), "k", "v", "%s\n=%s\n"},
      {path.c_str(), "k", "v", "%s=%s\r\n"},
      {path.c_str(), "k", "v", "%s=%s%"},
      {too_long.c_str(), "k", "v", kQuoted},
      {dir.path().c_str(), "k", "v", kQuoted},
      {no_dir.c_str(), "k", "v", kQuoted},
  };
  for (const Case &c : cases) {
    // The file is rewritten before each case so a change made by one case cannot mask or fake the
    // result of the next.
    WriteFile(path, before);
    TLIBErrSetCode(0);
    SCOPED_TRACE(std::string(c.key ? c.key : "(null)") + " / " + (c.value ? c.value : "(null)") + " / " +
                 (c.format ? c.format : "(null)"));
    EXPECT_EQ(TLIBFileSetKeyValue(c.path, c.key, c.value, c.format), -1);
    EXPECT_EQ(TLIBErrGet(), ERR_BAD_PARAMETER);
    EXPECT_EQ(ReadFile(path), before);
  }
}

// A key is written as the caller passes it, so it must read back as itself:
// otherwise a line would define another key ("eth0_mtu=9000 #" defines
// eth0_mtu), be a comment, or hold a key nobody can find again. Such keys
// are refused and the file stays as it was; keys that do read back are
// written.
TEST(SetKeyValue, SetsOnlyKeysThatReadBackAsThemselves) {
  TempDir dir;
  const std::string path = dir.Join("settings.conf");
  const std::string before = "eth0_mtu=\"1500\"\n";
  // Refused keys would read back as something else. Blanks and tabs at either end are trimmed on
  // reading, a leading '#' or ';' makes a comment, '=' splits the key, and "\"k\"" reads as k.
  // Accepted keys read back unchanged: '#' and ';' count only at the start of a line, and an
  // unpaired quote stays.
  struct Case {
    const char *key;
    bool accepted;
  } cases[] = {
      {"eth0_mtu=9000 #", false},
      {"k=", false},
      {"=eth0_mtu", false},
      {"#k", false},
      {";k", false},
      {" k", false},
      {"k ", false},
      {"\tk", false},
      {"k\t", false},
      {"k\r", false},
      {"", false},
      {"\"k\"", false},
      {"\"\"", false},
      {"k#", true},
      {"k;x", true},
      {"a b", true},
      {"\"k", true},
      {"a\"b\"", true},
      {"\"", true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string("key [") + c.key + "]");
    // Both the quoted and the default format are tried, so a key's acceptance does not depend on
    // the format.
    for (const char *format : {kQuoted, static_cast<const char *>(nullptr)}) {
      WriteFile(path, before);
      TLIBErrSetCode(0);
      const int rc = TLIBFileSetKeyValue(path.c_str(), c.key, "9000", format);
      char buf[16] = {};
      if (c.accepted) {
        EXPECT_EQ(rc, 1);
        // 5 is the length of "9000" plus the terminator.
        EXPECT_EQ(TLIBFileGetKeyValue(path.c_str(), c.key, buf, sizeof buf, 0), 5);
        EXPECT_STREQ(buf, "9000");
      } else {
        EXPECT_EQ(rc, -1);
        EXPECT_EQ(TLIBErrGet(), ERR_BAD_PARAMETER);
        EXPECT_STREQ(TLIBErrGetFile(), "file_set_key_value");
        EXPECT_EQ(ReadFile(path), before);
      }
      // In every case the existing key still reads 1500, so no accepted key has redefined it.
      EXPECT_EQ(TLIBFileGetKeyValue(path.c_str(), "eth0_mtu", buf, sizeof buf, 0), 5);
      EXPECT_STREQ(buf, "1500");
    }
  }
}

TEST(SetKeyValue, AcceptsThePathOfTheLongestLength) {
  TempDir dir;
  const std::string longest = PathOfLength(dir, "s.conf", 1019);
  // Asserting the length makes sure the helper produced exactly the boundary being tested.
  ASSERT_EQ(longest.size(), 1019u);
  EXPECT_EQ(TLIBFileSetKeyValue(longest.c_str(), "k", "v", kQuoted), 1);
  EXPECT_EQ(ReadFile(dir.Join("s.conf")), "k=\"v\"\n");
}

TEST(SetKeyValue, KeepsTheModeOfTheFileAndGivesNewFilesTheDefault) {
  TempDir dir;
  const std::string secret = dir.Join("secret.conf");
  WriteFile(secret, "k=1\n", 0600);
  ASSERT_EQ(TLIBFileSetKeyValue(secret.c_str(), "k", "2", kQuoted), 1);
  struct stat st;
  ASSERT_EQ(stat(secret.c_str(), &st), 0);
  // An existing file keeps its 0600 mode through the rewrite.
  EXPECT_EQ(st.st_mode & 07777, 0600u);

  const std::string fresh = dir.Join("fresh.conf");
  // The umask is put back right after the call, before any assertion can return early and leave it
  // changed for later tests.
  mode_t old = umask(027);
  int rc = TLIBFileSetKeyValue(fresh.c_str(), "k", "1", kQuoted);
  umask(old);
  ASSERT_EQ(rc, 1);
  ASSERT_EQ(stat(fresh.c_str(), &st), 0);
  // Under umask 027 a newly created file comes out as 0640.
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

// A stale temporary file is replaced, never written through: a symbolic
// link planted under the temporary name does not lead the write elsewhere.
TEST(SetKeyValue, NeverWritesThroughAStaleTemporaryFile) {
  TempDir dir;
  const std::string path = dir.Join("update.message");
  const std::string victim = dir.Join("victim");
  WriteFile(path, "extramsg=\"old\"\n");
  WriteFile(victim, "precious\n");
  // A symbolic link planted at the temporary name points at another file; after the set, that
  // file's content is unchanged.
  ASSERT_EQ(symlink(victim.c_str(), (path + ".tmp").c_str()), 0);
  EXPECT_EQ(TLIBFileSetKeyValue(path.c_str(), "extramsg", "new", kQuoted), 1);
  EXPECT_EQ(ReadFile(victim), "precious\n");
  EXPECT_EQ(ReadFile(path), "extramsg=\"new\"\n");

  // A leftover regular temporary file is also replaced. Removing the only key leaves an empty file
  // and no ".tmp".
  WriteFile(path + ".tmp", "left over from an earlier run\n");
  EXPECT_EQ(TLIBFileRemoveKey(path.c_str(), "extramsg"), 1);
  EXPECT_EQ(ReadFile(path), "");
  EXPECT_FALSE(FileExists(path + ".tmp"));
}

// ---------------------------------------------------------------------------
// Removing a key.

struct RemoveCase {
  const char *name;
  const char *before;
  const char *key;
  // The number of lines removed.
  int result;
  const char *after;
};

// Worked example: in "k\n  k = 1\nkk=1\n" the bare word and the blank-padded line match k and kk
// does not, so the result is 2. Removing a last line that has no line feed leaves "a=1\n". When
// nothing matches, the file stays byte for byte as it was, including its missing final line feed.
const RemoveCase kRemoveCases[] = {
    {"every line of the key", "k=1\na=2\nk=3\n", "k", 2, "a=2\n"},
    {"comments stay", "#k=1\nk=2\n", "k", 1, "#k=1\n"},
    {"bare word and blanks", "k\n  k = 1\nkk=1\n", "k", 2, "kk=1\n"},
    {"line without value", "k=\n", "k", 1, ""},
    {"last line without line feed", "a=1\nk=2", "k", 1, "a=1\n"},
    {"absent key leaves the lines as they were", "a=1\nb", "k", 0, "a=1\nb"},
};

class RemoveKeyTest : public ::testing::TestWithParam<RemoveCase> {};

TEST_P(RemoveKeyTest, DropsTheKeysLines) {
  const RemoveCase &c = GetParam();
  TempDir dir;
  const std::string path = dir.Join("settings.conf");
  WriteFile(path, c.before);
  TLIBErrSetCode(0);
  EXPECT_EQ(TLIBFileRemoveKey(path.c_str(), c.key), c.result);
  EXPECT_EQ(ReadFile(path), c.after);
  // ERR_NOT_FOUND is recorded only when nothing was removed.
  EXPECT_EQ(TLIBErrGet(), c.result == 0 ? ERR_NOT_FOUND : 0);
}

INSTANTIATE_TEST_SUITE_P(Lines, RemoveKeyTest, ::testing::ValuesIn(kRemoveCases), CaseName<RemoveCase>);

TEST(RemoveKey, FailsOnMissingFilesAndBadArguments) {
  TempDir dir;
  // A file that cannot be opened gives -1 and records nothing.
  TLIBErrSetCode(ERR_FAILED);
  EXPECT_EQ(TLIBFileRemoveKey(dir.Join("missing").c_str(), "k"), -1);
  EXPECT_EQ(TLIBErrGet(), ERR_FAILED);
  EXPECT_FALSE(FileExists(dir.Join("missing")));

  const std::string too_long = PathOfLength(dir, "s.conf", 1020);
  const std::string some = dir.Join("x");
  // Null path, null key and a 1020-character path are bad parameters, the same limit setting a key
  // applies.
  for (auto [path, key] : {std::pair<const char *, const char *>{nullptr, "k"},
                           {some.c_str(), nullptr},
                           {too_long.c_str(), "k"}}) {
    TLIBErrSetCode(0);
    EXPECT_EQ(TLIBFileRemoveKey(path, key), -1);
    EXPECT_EQ(TLIBErrGet(), ERR_BAD_PARAMETER);
  }
}

// ---------------------------------------------------------------------------
// Matching one line.

TEST(LineKeyMatch, FollowsTheLineGrammar) {
  // A line matches when its key follows the same grammar as reading: leading blanks, one leading
  // '=' and enclosing quotes are skipped. The caller's key is not trimmed, so "k " does not match
  // "k =v". An empty line and a lone "=" match nothing.
  struct Case {
    const char *line, *key;
    int result;
  } cases[] = {
      {"k=v\n", "k", 1},   {"  k = v", "k", 1}, {"k\n", "k", 1},  {"=k=v", "k", 1},
      {"\"k\"=v", "k", 1}, {"#k=v", "k", 0},    {";k=v", "k", 0}, {" #k=v", "#k", 1},
      {"kk=v", "k", 0},    {"k =v", "k ", 0},   {"", "k", 0},     {"=", "k", 0},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(TLIBFileLineKeyMatch(c.line, c.key), c.result) << c.line << " / " << c.key;
  }
  // A null line gives 0; the error code is checked only for a null key.
  EXPECT_EQ(TLIBFileLineKeyMatch(nullptr, "k"), 0);
  TLIBErrSetCode(0);
  EXPECT_EQ(TLIBFileLineKeyMatch("k=v", nullptr), 0);
  EXPECT_EQ(TLIBErrGet(), ERR_BAD_PARAMETER);
}

}  // namespace

/*
 * Tests splitting text into string lists. TLIBStrSep keeps empty tokens, TLIBStrTok drops them,
 * TLIBStrSepNext walks the non-empty tokens in place through a cursor, and TLIBStrSepPair pushes a
 * trimmed key and value. The list calls take the list's address so they can store a moved list
 * back. The List wrapper owns that one pointer and frees whatever block it finally holds. Each
 * table case goes through all three splitters, and further tests cover list growth and null
 * arguments.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tavosdk/base.h"
#include "tavosdk/strutil.h"
#include "tavosdk/szlist.h"

namespace {

using Strings = std::vector<std::string>;

// Copies the entries, read by index up to count, into std::strings so that whole lists can be
// compared with EXPECT_EQ.
Strings Entries(const TLIBSZLIST *list) {
  Strings out;
  for (int i = 0; i < static_cast<int>(list->count); ++i) out.emplace_back(SzTLIBSzListGet(list, i));
  return out;
}

// A list owned by the test; operations may move it, so they get its address.
class List {
 public:
  List() : list_(PtlTLIBSzListAlloc(0)) {}
  ~List() { TLIBSzListFree(list_); }
  // Copying is deleted so that no two wrappers free the same list.
  List(const List &) = delete;
  List &operator=(const List &) = delete;
  // A call that reallocates writes the new pointer through this address, so the destructor frees
  // the current block.
  TLIBSZLIST **ref() { return &list_; }
  Strings entries() const { return Entries(list_); }

 private:
  TLIBSZLIST *list_;
};

struct SplitCase {
  const char *text;
  const char *delims;
  Strings sep;  // every token, empty ones included
  Strings tok;  // the non-empty ones
};

// Empty text gives one empty token for Sep but none for Tok. An empty delimiter set leaves the
// text whole. Each delimiter character splits on its own, so ", " in "a, b" yields an empty token
// between "a" and "b".
const SplitCase kSplitCases[] = {
    {"a,,b", ",", {"a", "", "b"}, {"a", "b"}},
    {"", ",", {""}, {}},
    {"abc", ",", {"abc"}, {"abc"}},
    {",a,", ",", {"", "a", ""}, {"a"}},
    {",,,", ",", {"", "", "", ""}, {}},
    {"a b\tc", " \t", {"a", "b", "c"}, {"a", "b", "c"}},
    {"a, b", ", ", {"a", "", "b"}, {"a", "b"}},
    {"a,b", "", {"a,b"}, {"a,b"}},
    {"user1:x:1000::", ":", {"user1", "x", "1000", "", ""}, {"user1", "x", "1000"}},
};

void PrintTo(const SplitCase &c, std::ostream *os) {
  *os << ::testing::PrintToString(std::string(c.text)) << " at "
      << ::testing::PrintToString(std::string(c.delims));
}

class Split : public ::testing::TestWithParam<SplitCase> {};

TEST_P(Split, SepPushesEveryTokenAfterWhatTheListHeld) {
  const SplitCase &c = GetParam();
  List list;
  // "before" is pushed first to show that Sep appends after existing entries and counts only the
  // tokens it adds.
  ASSERT_EQ(TLIBSzListPush(list.ref(), "before"), 0);
  EXPECT_EQ(TLIBStrSep(c.text, c.delims, list.ref()), static_cast<int>(c.sep.size()));
  Strings want = {"before"};
  want.insert(want.end(), c.sep.begin(), c.sep.end());
  EXPECT_EQ(list.entries(), want);
}

TEST_P(Split, TokPushesOnlyNonEmptyTokens) {
  const SplitCase &c = GetParam();
  List list;
  EXPECT_EQ(TLIBStrTok(c.text, c.delims, list.ref()), static_cast<int>(c.tok.size()));
  EXPECT_EQ(list.entries(), c.tok);
}

TEST_P(Split, SepNextWalksTheNonEmptyTokensInPlace) {
  const SplitCase &c = GetParam();
  // The text is copied with its NUL into a writable buffer, because SepNext works on it in place
  // and returns pointers into it.
  std::vector<char> text(c.text, c.text + std::strlen(c.text) + 1);
  char *cursor = text.data();
  Strings got;
  while (char *token = TLIBStrSepNext(&cursor, c.delims)) {
    // The token lies inside the caller's text.
    EXPECT_TRUE(token >= text.data() && token < text.data() + text.size());
    got.emplace_back(token);
  }
  EXPECT_EQ(got, c.tok);
  // After the last token the cursor becomes null, and a further call with that cursor returns
  // null.
  EXPECT_EQ(cursor, nullptr);
  EXPECT_EQ(TLIBStrSepNext(&cursor, c.delims), nullptr);  // stays used up
}

INSTANTIATE_TEST_SUITE_P(Texts, Split, ::testing::ValuesIn(kSplitCases));

TEST(SplitGrowth, ManyTokensFollowTheListAsItMoves) {
  // Far more than a 512-byte list holds: the list doubles several times.
  std::string text;
  Strings want;
  // Builds "token0,token1,...,token299" and the expected list alongside it.
  for (int i = 0; i < 300; ++i) {
    want.push_back("token" + std::to_string(i));
    text += (i ? "," : "") + want.back();
  }
  List sep;
  EXPECT_EQ(TLIBStrSep(text.c_str(), ",", sep.ref()), 300);
  EXPECT_EQ(sep.entries(), want);
  List tok;
  // A leading comma and two trailing commas add only empty tokens, which Tok drops, so the count
  // stays 300.
  EXPECT_EQ(TLIBStrTok(("," + text + ",,").c_str(), ",", tok.ref()), 300);
  EXPECT_EQ(tok.entries(), want);
}

TEST(SplitErrors, NullArgumentsAreBadParameters) {
  List list;
  TLIBSZLIST *no_list = nullptr;
  struct Case {
    const char *text;
    const char *delims;
    TLIBSZLIST **plist;
  } cases[] = {
      {nullptr, ",", list.ref()},
      {"a", nullptr, list.ref()},
      {"a", ",", nullptr},
      {"a", ",", &no_list},
  };
  // Each case has one null argument or a list pointer that is itself null. Both functions must
  // return -1, set ERR_BAD_PARAMETER and record their own module name.
  for (const Case &c : cases) {
    TLIBErrSetCode(0);
    EXPECT_EQ(TLIBStrSep(c.text, c.delims, c.plist), -1);
    EXPECT_EQ(TLIBErrGet(), ERR_BAD_PARAMETER);
    EXPECT_STREQ(TLIBErrGetFile(), "string_sep");
    TLIBErrSetCode(0);
    EXPECT_EQ(TLIBStrTok(c.text, c.delims, c.plist), -1);
    EXPECT_EQ(TLIBErrGet(), ERR_BAD_PARAMETER);
    EXPECT_STREQ(TLIBErrGetFile(), "string_tok");
  }
  // No refused call may have pushed anything onto the list.
  EXPECT_EQ(list.entries(), Strings{});

  char text[] = "a,b";
  char *cursor = text;
  char *none = nullptr;
  // SepNext returns null for a null cursor address, a null cursor or null delimiters, and leaves
  // the cursor as it was.
  EXPECT_EQ(TLIBStrSepNext(nullptr, ","), nullptr);
  EXPECT_EQ(TLIBStrSepNext(&none, ","), nullptr);
  EXPECT_EQ(TLIBStrSepNext(&cursor, nullptr), nullptr);
  EXPECT_EQ(cursor, text);  // untouched
}

struct PairCase {
  const char *line;
  int result;
  Strings pushed;
};

// Blanks, tabs, CR and LF are trimmed from both the key and the value, and one surrounding pair of
// quotes is removed. A line without "=" still pushes its key but fails. An empty or blank key
// fails without pushing anything.
const PairCase kPairCases[] = {
    {" name = value ", 0, {"name", "value"}},
    {"name=", 0, {"name", ""}},
    {"name=value", 0, {"name", "value"}},
    {"key=\"a=b\"", 0, {"key", "a=b"}},           // cut at the first "=" only
    {"a = \" spaced \" ", 0, {"a", " spaced "}},  // quotes keep their spaces
    {"\tk\t=\t\r\n", 0, {"k", ""}},
    {"=x", -1, {}},
    {"  =  x", -1, {}},
    {"\"\" = x", -1, {}},  // a key that trims to nothing
    {"", -1, {}},
    {"name", -1, {"name"}},  // no "=": the key is pushed, the call fails
    {" name ", -1, {"name"}},
};

void PrintTo(const PairCase &c, std::ostream *os) { *os << ::testing::PrintToString(std::string(c.line)); }

class SepPair : public ::testing::TestWithParam<PairCase> {};

TEST_P(SepPair, PushesTrimmedKeyAndValue) {
  const PairCase &c = GetParam();
  List list;
  TLIBErrSetCode(0);
  // The pushed entries are checked even when the call fails, because the no-"=" cases push the key
  // first.
  EXPECT_EQ(TLIBStrSepPair(c.line, list.ref()), c.result);
  EXPECT_EQ(list.entries(), c.pushed);
  if (c.result != 0) {
    EXPECT_EQ(TLIBErrGet(), ERR_BAD_PARAMETER);
    EXPECT_STREQ(TLIBErrGetFile(), "string_sep_pair");
  } else {
    EXPECT_EQ(TLIBErrGet(), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Lines, SepPair, ::testing::ValuesIn(kPairCases));

TEST(SepPairErrors, NullArgumentsAreBadParameters) {
  List list;
  TLIBSZLIST *no_list = nullptr;
  TLIBErrSetCode(0);
  EXPECT_EQ(TLIBStrSepPair(nullptr, list.ref()), -1);
  EXPECT_EQ(TLIBErrGet(), ERR_BAD_PARAMETER);
  // Both a null list address and an address holding a null list are refused.
  for (TLIBSZLIST **plist : {static_cast<TLIBSZLIST **>(nullptr), &no_list}) {
    TLIBErrSetCode(0);
    EXPECT_EQ(TLIBStrSepPair("a=b", plist), -1);
    EXPECT_EQ(TLIBErrGet(), ERR_BAD_PARAMETER);
  }
  EXPECT_EQ(list.entries(), Strings{});
}

}  // namespace

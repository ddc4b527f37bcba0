#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tavosdk/base.h"
#include "tavosdk/strutil.h"

namespace {

// A heap buffer of exactly size bytes holding text, so that a write past
// its end is caught by the address sanitizer.
std::vector<char> Buffer(const std::string &text, size_t size) {
  std::vector<char> buf(size, 'Z');
  std::memcpy(buf.data(), text.c_str(), std::min(size, text.size() + 1));
  return buf;
}

struct ReplaceCase {
  const char *text;
  const char *old_str;
  const char *new_str;
  size_t size;  // of the buffer written to
  int result;
  const char *replaced;  // the text afterwards (result 1), else null
};

const ReplaceCase kReplaceCases[] = {
    {"@old,x,", "@old,", "@new,", 8, 1, "@new,x,"},
    {"@old,x,", "@new,", "@old,", 8, 0, nullptr},    // absent
    {"abc", "b", "XYZ", 6, 1, "aXYZc"},              // grows to exactly fill
    {"abcb", "b", "", 5, 1, "acb"},                  // first occurrence only
    {"abc", "", "X", 5, 1, "Xabc"},                  // empty old: insert in front
    {"abc", "c", "CC", 5, 1, "abCC"},                // at the end
    {"abc", "abc", "", 1, 1, ""},                    // the whole text, to nothing
    {"hello world", "world", "w", 8, 1, "hello w"},  // shrinks: only the result must fit
    {"ab", "abcdef", "x", 1, 0, nullptr},            // old longer than the text
    {"abc", "b", "XYZ", 5, -1, nullptr},             // one byte short
    {"abc", "zz", "longer", 7, -1, nullptr},         // too small although old is absent
    {"abc", "b", "b", 0, -1, nullptr},
};

void PrintTo(const ReplaceCase &c, std::ostream *os) {
  *os << ::testing::PrintToString(std::string(c.text)) << " "
      << ::testing::PrintToString(std::string(c.old_str)) << " to "
      << ::testing::PrintToString(std::string(c.new_str)) << " in " << c.size;
}

class Replace : public ::testing::TestWithParam<ReplaceCase> {
 protected:
  void CheckOutcome(int got) {
    const ReplaceCase &c = GetParam();
    EXPECT_EQ(got, c.result);
    EXPECT_EQ(TLIBErrGet(), c.result == -1 ? ERR_BUFFER_TOO_SMALL : 0);
    if (c.result == -1) {
      EXPECT_STREQ(TLIBErrGetFile(), "string_replace");
    }
  }
};

TEST_P(Replace, IntoAnOutputBuffer) {
  const ReplaceCase &c = GetParam();
  std::vector<char> text = Buffer(c.text, std::strlen(c.text) + 1);
  std::vector<char> out(c.size, 'Z');
  TLIBErrSetCode(0);
  CheckOutcome(TLIBStrReplace(text.data(), c.old_str, c.new_str, out.data(), c.size));
  EXPECT_STREQ(text.data(), c.text);
  if (c.replaced != nullptr) {
    EXPECT_STREQ(out.data(), c.replaced);
  } else {
    EXPECT_EQ(out, std::vector<char>(c.size, 'Z'));  // nothing written
  }
}

TEST_P(Replace, InPlace) {
  const ReplaceCase &c = GetParam();
  // The text's own buffer is size bytes long (at least the text itself).
  size_t size = std::max(c.size, std::strlen(c.text) + 1);
  std::vector<char> text = Buffer(c.text, size);
  TLIBErrSetCode(0);
  CheckOutcome(TLIBStrReplace(text.data(), c.old_str, c.new_str, nullptr, c.size));
  EXPECT_STREQ(text.data(), c.replaced != nullptr ? c.replaced : c.text);
}

INSTANTIATE_TEST_SUITE_P(Texts, Replace, ::testing::ValuesIn(kReplaceCases));

TEST(ReplaceAgain, SecondCallFindsNothingLeftToReplace) {
  char text[16] = "@old,x,";
  EXPECT_EQ(TLIBStrReplace(text, "@old,", "@new,", nullptr, sizeof text), 1);
  EXPECT_STREQ(text, "@new,x,");
  EXPECT_EQ(TLIBStrReplace(text, "@old,", "@new,", nullptr, sizeof text), 0);
  EXPECT_STREQ(text, "@new,x,");
}

TEST(ReplaceAgain, OutputBufferMayBeTheTextItself) {
  char text[16] = "a-b-c";
  EXPECT_EQ(TLIBStrReplace(text, "-", "<->", text, sizeof text), 1);
  EXPECT_STREQ(text, "a<->b-c");
}

TEST(ReplaceErrors, NullArgumentsAreBadParameters) {
  char text[8] = "abc";
  char out[8] = "keep";
  struct Case {
    char *text;
    const char *old_str;
    const char *new_str;
  } cases[] = {{nullptr, "a", "b"}, {text, nullptr, "b"}, {text, "a", nullptr}};
  for (const Case &c : cases) {
    TLIBErrSetCode(0);
    EXPECT_EQ(TLIBStrReplace(c.text, c.old_str, c.new_str, out, sizeof out), -1);
    EXPECT_EQ(TLIBErrGet(), ERR_BAD_PARAMETER);
    EXPECT_STREQ(TLIBErrGetFile(), "string_replace");
  }
  EXPECT_STREQ(text, "abc");
  EXPECT_STREQ(out, "keep");
}

}  // namespace

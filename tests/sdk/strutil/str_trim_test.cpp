#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tavosdk/base.h"
#include "tavosdk/strutil.h"

namespace {

struct TrimCase {
  const char *text;
  const char *trimmed;
};

const TrimCase kTrimCases[] = {
    {"  \"a b\" \n", "a b"},
    {"\"\"", ""},
    {"\"", "\""},
    {"x\t", "x"},
    {"", ""},
    {" \t\r\n ", ""},
    {"a b", "a b"},      // inner white space stays
    {"\" a \"", " a "},  // so does white space inside the quotes
    {"  \"\"  ", ""},    // quotes only after the white space is gone
    {"\"a\"\"", "a\""},  // one pair only
    {"\"\"\"\"", "\"\""},
    {"\"a", "\"a"},  // unpaired quotes stay
    {"a\"", "a\""},
    {"'a'", "'a'"},          // single quotes are not quotes here
    {"\v x \f", "\v x \f"},  // nor are these white space
    {"key = \"v\"", "key = \"v\""},
};

void PrintTo(const TrimCase &c, std::ostream *os) { *os << ::testing::PrintToString(std::string(c.text)); }

class TrimSpace : public ::testing::TestWithParam<TrimCase> {};

TEST_P(TrimSpace, InPlace) {
  const TrimCase &c = GetParam();
  std::vector<char> text(c.text, c.text + std::string(c.text).size() + 1);
  EXPECT_EQ(TLIBStrTrimSpace(text.data(), nullptr), static_cast<int>(std::string(c.trimmed).size()));
  EXPECT_STREQ(text.data(), c.trimmed);
}

TEST_P(TrimSpace, IntoAnOutputBufferLeavingTheTextAlone) {
  const TrimCase &c = GetParam();
  std::string original = c.text;
  std::vector<char> text(original.begin(), original.end());
  text.push_back('\0');
  // Exactly as large as the text: the largest result there can be.
  std::vector<char> out(text.size(), 'Z');
  EXPECT_EQ(TLIBStrTrimSpace(text.data(), out.data()), static_cast<int>(std::string(c.trimmed).size()));
  EXPECT_STREQ(out.data(), c.trimmed);
  EXPECT_EQ(std::string(text.data()), original);
}

TEST_P(TrimSpace, OutputBufferMayBeTheTextItself) {
  const TrimCase &c = GetParam();
  std::vector<char> text(c.text, c.text + std::string(c.text).size() + 1);
  EXPECT_EQ(TLIBStrTrimSpace(text.data(), text.data()), static_cast<int>(std::string(c.trimmed).size()));
  EXPECT_STREQ(text.data(), c.trimmed);
}

INSTANTIATE_TEST_SUITE_P(Texts, TrimSpace, ::testing::ValuesIn(kTrimCases));

TEST(TrimSpaceErrors, NullTextIsABadParameter) {
  char out[8] = "keep";
  TLIBErrSetCode(0);
  EXPECT_EQ(TLIBStrTrimSpace(nullptr, out), -1);
  EXPECT_EQ(TLIBErrGet(), ERR_BAD_PARAMETER);
  EXPECT_STREQ(TLIBErrGetFile(), "string_trim_space");
  EXPECT_STREQ(out, "keep");
}

}  // namespace

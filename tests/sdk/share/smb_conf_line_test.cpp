// smb.conf's logical lines: a line ending in a backslash goes on on the
// next, and no line but a comment ever ends in a backslash, at the end of
// the file too.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tavo/smb_conf_line.h"

namespace {

std::vector<std::string> LogicalLines(const std::string &text) {
  std::string copy = text;
  std::FILE *fp = ::fmemopen(copy.data(), copy.size(), "r");
  EXPECT_NE(fp, nullptr);
  if (fp == nullptr) return {};
  tavo::LineReader reader(fp);
  std::vector<std::string> lines;
  std::string line;
  while (tavo::NextSmbConfLine(reader, &line)) lines.push_back(line);
  EXPECT_FALSE(reader.failed());
  std::fclose(fp);
  return lines;
}

TEST(SmbConfLineTest, ContinuedLinesAreJoined) {
  struct Case {
    const char *text;
    std::vector<std::string> lines;
  } cases[] = {
      {"a = 1\nb = 2\n", {"a = 1", "b = 2"}},
      {"path = /x\\\n/y\n", {"path = /x/y"}},
      {"a = 1 \\  \r\n  2\n", {"a = 1   2"}},
      {"# c \\\nb = 2\n", {"# c \\", "b = 2"}},
      // The last line ends the file: its backslashes are all dropped.
      {"a = x\\", {"a = x"}},
      {"a = x\\\\", {"a = x"}},
      {"\\\\", {""}},
      {"a = x\\\n", {"a = x"}},
      {"a = x\\\\\n\\", {"a = x"}},
      {"[global]\nname = a\\\\ \n", {"[global]", "name = a"}},
  };
  for (const Case &c : cases) EXPECT_EQ(LogicalLines(c.text), c.lines) << "text: " << c.text;
}

}  // namespace

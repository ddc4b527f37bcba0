/*
 * File helpers for tests. ReadFile is TryReadFile plus a throw on failure. WriteFile creates
 * parent directories, replaces the content and then sets the mode. SplitLines cuts text at line
 * feeds.
 */
#include "support/files.h"

#include <sys/stat.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace tavo::testing {

std::string ReadFile(const std::string &path) {
  std::string out;
  if (!TryReadFile(path, &out)) throw std::runtime_error("cannot read " + path);
  return out;
}

bool TryReadFile(const std::string &path, std::string *out) {
  // Binary mode keeps the bytes unchanged, with no line-ending translation.
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream ss;
  // Copying the whole buffer reads to the end. An empty file gives an empty string and still
  // returns true.
  ss << in.rdbuf();
  *out = ss.str();
  return true;
}

void WriteFile(const std::string &path, const std::string &content, unsigned mode) {
  std::filesystem::path p(path);
  if (p.has_parent_path()) std::filesystem::create_directories(p.parent_path());
  std::ofstream outf(path, std::ios::binary | std::ios::trunc);
  if (!outf) throw std::runtime_error("cannot write " + path);
  outf << content;
  // Closing flushes the stream, so write errors that only show up at flush are caught by the check
  // after it.
  outf.close();
  if (!outf) throw std::runtime_error("cannot write " + path);
  ::chmod(path.c_str(), mode);
}

bool FileExists(const std::string &path) {
  struct stat st;
  // lstat does not follow links, so a dangling symlink still counts as existing.
  return ::lstat(path.c_str(), &st) == 0;
}

std::vector<std::string> SplitLines(const std::string &text) {
  std::vector<std::string> lines;
  std::string cur;
  for (char c : text) {
    if (c == '\n') {
      lines.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  // A trailing line feed adds no empty line, while inner empty lines stay. For example, "a\n\nb"
  // gives {"a", "", "b"} and "a\n" gives {"a"}.
  if (!cur.empty()) lines.push_back(cur);
  return lines;
}

}  // namespace tavo::testing

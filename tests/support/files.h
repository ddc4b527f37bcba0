// Small file helpers for tests. They throw std::runtime_error on failure so
// a broken fixture fails the test loudly.
#ifndef TESTS_SUPPORT_FILES_H
#define TESTS_SUPPORT_FILES_H

#include <string>
#include <vector>

namespace tavo::testing {

// Whole content of path; throws when it cannot be read.
std::string ReadFile(const std::string &path);
// Content of path, or an empty optional-like "missing" marker: returns false
// when the file does not exist.
bool TryReadFile(const std::string &path, std::string *out);
// Replaces path with content (creating parent directories).
void WriteFile(const std::string &path, const std::string &content, unsigned mode = 0644);
bool FileExists(const std::string &path);
// Lines of a text, without their line feeds.
std::vector<std::string> SplitLines(const std::string &text);

}  // namespace tavo::testing

#endif

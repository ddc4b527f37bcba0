/*
 * Picks a base directory from the environment, creates a unique tavo-XXXXXX directory under it and
 * removes it recursively on destruction. WorkingDirectory switches the working directory and
 * restores it in the same way.
 */
#include "support/temp_dir.h"

#include <unistd.h>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <system_error>

namespace tavo::testing {

namespace {

std::string BaseDir() {
  // TMPDIR counts only when non-empty, while any value of TAVO_IN_UNIT selects /tmp.
  if (const char *t = std::getenv("TMPDIR"); t != nullptr && *t != '\0') return t;
  // Inside a simulated unit /tmp is the unit's own; outside, stay in the
  // build tree.
  if (std::getenv("TAVO_IN_UNIT") != nullptr) return "/tmp";
  if (const char *b = std::getenv("TAVO_BUILD_DIR"); b != nullptr && *b != '\0')
    return std::string(b) + "/test-tmp";
  return std::filesystem::current_path().string() + "/test-tmp";
}

}  // namespace

TempDir::TempDir() {
  std::string base = BaseDir();
  std::filesystem::create_directories(base);
  std::string templ = base + "/tavo-XXXXXX";
  if (mkdtemp(templ.data()) == nullptr) throw std::runtime_error("mkdtemp failed in " + base);
  path_ = templ;
}

TempDir::~TempDir() {
  std::error_code ec;
  // The error_code overload keeps the destructor from throwing.
  std::filesystem::remove_all(path_, ec);
}

std::string TempDir::Join(const std::string &name) const { return path_ + "/" + name; }

WorkingDirectory::WorkingDirectory(const std::string &dir)
    : before_(std::filesystem::current_path().string()) {
  std::filesystem::current_path(dir);
}

WorkingDirectory::~WorkingDirectory() {
  std::error_code ec;
  std::filesystem::current_path(before_, ec);
}

std::string PathOfLength(const TempDir &dir, const std::string &name, std::size_t len) {
  std::string path = dir.path() + "/";
  while (path.size() + name.size() + 2 <= len) path += "./";
  if (path.size() + name.size() < len) path += "/";
  path += name;
  return path;
}

}  // namespace tavo::testing

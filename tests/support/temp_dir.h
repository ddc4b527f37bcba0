// A directory that exists for the lifetime of the object and is removed with
// everything in it afterwards. Created under $TMPDIR, or under the build
// tree's "test-tmp" folder when TMPDIR is unset, never in the host's /tmp
// outside a simulated unit.
#ifndef TESTS_SUPPORT_TEMP_DIR_H
#define TESTS_SUPPORT_TEMP_DIR_H

#include <cstddef>
#include <string>

namespace tavo::testing {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir &) = delete;
  TempDir &operator=(const TempDir &) = delete;

  const std::string &path() const { return path_; }
  // path() + "/" + name
  std::string Join(const std::string &name) const;

 private:
  std::string path_;
};

// Makes dir the process's working directory for the lifetime of the object
// and goes back to the one before afterwards.
class WorkingDirectory {
 public:
  explicit WorkingDirectory(const std::string &dir);
  ~WorkingDirectory();
  WorkingDirectory(const WorkingDirectory &) = delete;
  WorkingDirectory &operator=(const WorkingDirectory &) = delete;

 private:
  std::string before_;
};

// A path of exactly len bytes naming dir/name: "./" steps pad it out.
std::string PathOfLength(const TempDir &dir, const std::string &name, std::size_t len);

}  // namespace tavo::testing

#endif

// Whether a file of the update package is there to be used.
#include <sys/stat.h>

#include "updater/analysis.h"

namespace updt {

bool IsPackageFilePresent(const std::string &path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return false;
  return (st.st_mode & 0xF100) == 0x8100 && st.st_size > 0;
}

}  // namespace updt

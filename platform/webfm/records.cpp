// Stand-ins for the file index and the extended-attribute store: each call
// is recorded in a file a test reads.
#define TAVO_MODULE "webfm_records"
#include "tavo/error.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <string>

#include "platform/webfm.h"
#include "tavo/io.h"
#include "tavo/unique_fd.h"

namespace {

// Appends line to WFM_SIM_DIR/name when that folder exists.
int Record(const char *name, const std::string &line) {
  struct stat st;
  if (::lstat(WFM_SIM_DIR, &st) != 0 || !S_ISDIR(st.st_mode)) return 0;
  const std::string path = std::string(WFM_SIM_DIR "/") + name;
  tavo::UniqueFd fd(::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666));
  // Every account's worker appends to the same record: make it so whatever
  // the umask (only its owner can, and that is the one that made it).
  if (fd) (void)::fchmod(fd.get(), 0666);
  if (!fd || !tavo::WriteAll(fd.get(), line)) {
    TAVO_ERR(ERR_WRITE_FAILED);
    return -1;
  }
  return 0;
}

}  // namespace

int TLIBTavoIndexAdd(const char *path, int op) {
  if (path == nullptr) {
    TAVO_ERR(ERR_BAD_PARAMETER);
    return -1;
  }
  return Record("index", std::to_string(op) + " " + WfmLineEncode(path) + "\n");
}

int TAVOEARemove(const char *path) {
  if (path == nullptr) {
    TAVO_ERR(ERR_BAD_PARAMETER);
    return -1;
  }
  return Record("ea", "remove " + WfmLineEncode(path) + "\n");
}

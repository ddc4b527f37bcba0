// Opening the files and buffers of an image copy or comparison.
#include <fcntl.h>

#include <cerrno>
#include <cstddef>

#include "updater/engine.h"
#include "updater/log.h"

namespace updt {

tavo::UniqueFd OpenImageFile(const char *path, int flags, const char *fn) {
  tavo::UniqueFd fd(open(path, flags | O_CLOEXEC));
  if (fd.get() == 0) {
    fd.reset();
    errno = EBADF;
  }
  if (!fd) UPDT_LOG_ERRNO(fn, "open [%s] error", path);
  return fd;
}

tavo::MallocPtr<char> ImageBuffer(int chunk, const char *fn) {
  tavo::MallocPtr<char> buf = tavo::AllocBlock<char>(static_cast<std::size_t>(chunk));
  if (!buf) UPDT_LOG_ERRNO(fn, "malloc [%d] fail", chunk);
  return buf;
}

}  // namespace updt

// The progress file and the locked writer of status files.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tavo/unique_fd.h"
#include "updater/status.h"

namespace {

constexpr int kLockRetries = 20;
constexpr useconds_t kLockPauseUs = 337;

// Opens path for writing without ever following a symbolic link: /tmp is
// world-writable, so another user could have planted one. Creates the file
// (exclusively) when it is missing. Only a regular file is accepted.
tavo::UniqueFd OpenStatusFile(const char *path) {
  constexpr int kNoFollow = O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK;
  tavo::UniqueFd fd(open(path, O_RDWR | kNoFollow));
  if (!fd && errno == ENOENT) fd.reset(open(path, O_WRONLY | O_CREAT | O_EXCL | kNoFollow, 0644));
  if (!fd) return fd;
  struct stat st;
  if (fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) fd.reset();
  return fd;
}

bool WriteAll(int fd, const char *text, size_t len) {
  size_t done = 0;
  while (done < len) {
    ssize_t n = pwrite(fd, text + done, len - done, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

extern "C" {

int UPDTWriteStatusFile(const char *path, const char *text, int wait) {
  if (path == nullptr || text == nullptr) return -1;
  tavo::UniqueFd fd = OpenStatusFile(path);
  if (!fd) return -1;

  bool locked = flock(fd.get(), LOCK_EX | LOCK_NB) == 0;
  for (int i = 0; !locked && wait && i < kLockRetries; ++i) {
    usleep(kLockPauseUs);
    locked = flock(fd.get(), LOCK_EX | LOCK_NB) == 0;
  }
  if (!locked) return -2;

  int rc = WriteAll(fd.get(), text, std::strlen(text)) ? 0 : -3;
  flock(fd.get(), LOCK_UN);
  return rc;
}

int UPDTSetProgress(char phase, int number) {
  char record[32];
  std::snprintf(record, sizeof record, "%c:%d:      ", phase, number);
  return UPDTWriteStatusFile(UPDT_PROGRESS_FILE, record, 1);
}

}  // extern "C"

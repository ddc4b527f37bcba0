// Printing and releasing the stack snapshot of the last failure.
#include <fcntl.h>
#include <sys/stat.h>
#include <syslog.h>

#include <cstdio>
#include <cstdlib>

#include "tavo/err_state.h"
#include "tavo/syslog.h"
#include "tavo/unique_fd.h"
#include "tavosdk/base.h"

extern "C" {

void TLIBErrStackFree(void) {
  tavo::ErrState &st = tavo::GlobalErrState();
  std::free(st.frame_lines);
  st.frame_lines = nullptr;
}

void TLIBErrStackPrint(void) {
  const tavo::ErrState &st = tavo::GlobalErrState();
  if (st.frame_lines == nullptr) return;
  for (int i = 0; i < st.frame_count; ++i) std::printf("%s\n", st.frame_lines[i]);
}

void TLIBErrStackLog(void) {
  const tavo::ErrState &st = tavo::GlobalErrState();
  if (st.frame_lines == nullptr) return;
  // The console is only ever opened, never made or cut short, and written
  // to only when it is a character device: where there is none, or a file
  // stands in its place, nothing is written there (and without blocking, a
  // pipe there does not hold the caller up).
  tavo::UniqueFd console(::open("/dev/console", O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
  struct stat info;
  if (console && ::fstat(console.get(), &info) == 0 && S_ISCHR(info.st_mode)) {
    for (int i = 0; i < st.frame_count; ++i) (void)::dprintf(console.get(), "%s\n", st.frame_lines[i]);
  }
  console.reset();
  for (int i = 0; i < st.frame_count; ++i) tavo::SysLog(LOG_ERR, "%s\n", st.frame_lines[i]);
}

}  // extern "C"

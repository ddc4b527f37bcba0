// Printing and releasing the stack snapshot of the last failure.
#include <cstdio>
#include <cstdlib>
#include <syslog.h>

#include "tavo/err_state.h"
#include "tavo/syslog.h"
#include "tavosdk/errors.h"

extern "C" {

// Only the frame_lines pointer is freed; setting it to null makes later print and log calls return
// at once.
void TLIBErrStackFree(void) {
  tavo::ErrState &st = tavo::GlobalErrState();
  std::free(st.frame_lines);
  st.frame_lines = nullptr;
}

void TLIBErrStackPrint(void) {
  const tavo::ErrState &st = tavo::GlobalErrState();
  if (st.frame_lines == nullptr) return;
  // Writes frame_count lines to standard output, one per line.
  for (int i = 0; i < st.frame_count; ++i) std::printf("%s\n", st.frame_lines[i]);
}

void TLIBErrStackLog(void) {
  const tavo::ErrState &st = tavo::GlobalErrState();
  if (st.frame_lines == nullptr) return;
  // When the console cannot be opened, the frames still reach the system log below.
  if (FILE *console = std::fopen("/dev/console", "we")) {
    for (int i = 0; i < st.frame_count; ++i) std::fprintf(console, "%s\n", st.frame_lines[i]);
    std::fclose(console);
  }
  // The system log gets every frame whether or not the console was written.
  for (int i = 0; i < st.frame_count; ++i) tavo::SysLog(LOG_ERR, "%s\n", st.frame_lines[i]);
}

}  // extern "C"

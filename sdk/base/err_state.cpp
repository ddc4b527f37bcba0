// Recording and reading the last failure of the process.
#include <execinfo.h>
#include <cstdlib>

#include "tavo/err_state.h"
#include "tavosdk/base.h"

namespace tavo {

// A function-local static: one state for the whole process, made on first use.
ErrState &GlobalErrState() {
  static ErrState state;
  return state;
}

}  // namespace tavo

namespace {

void TakeSnapshot(tavo::ErrState &st) {
  if (st.frame_lines != nullptr) {
    std::free(st.frame_lines);
    st.frame_lines = nullptr;
  }
  // Each failure replaces the previous snapshot. backtrace_symbols returns a single malloc block,
  // so one free releases it.
  st.frame_count = backtrace(st.frames, tavo::ErrState::kMaxFrames);
  if (st.frame_count < 0) st.frame_count = 0;
  // When there are no frames, frame_lines stays null and the stack print and log functions do
  // nothing.
  st.frame_lines = st.frame_count > 0 ? backtrace_symbols(st.frames, st.frame_count) : nullptr;
}

}  // namespace

extern "C" {

int TLIBErrGet(void) { return tavo::GlobalErrState().code; }

const char *TLIBErrGetFile(void) { return tavo::GlobalErrState().file; }

int TLIBErrGetLine(void) { return tavo::GlobalErrState().line; }

void TLIBErrSet(int code, const char *file, int line) {
  tavo::ErrState &st = tavo::GlobalErrState();
  st.code = code;
  st.file = file;
  st.line = line;
  TakeSnapshot(st);
}

// Records the code without a file or line.
void TLIBErrSetCode(int code) { TLIBErrSet(code, nullptr, 0); }

}  // extern "C"

// The process-wide error state behind the TLIBErr* operations.
#ifndef TAVO_INTERNAL_ERR_STATE_H
#define TAVO_INTERNAL_ERR_STATE_H

namespace tavo {

struct ErrState {
  static constexpr int kMaxFrames = 64;
  int code = 0;
  const char *file = nullptr;
  int line = 0;
  void *frames[kMaxFrames] = {};
  int frame_count = 0;
  char **frame_lines = nullptr;  // one heap block from backtrace_symbols
};

// The single instance; plain global data (the programs are single-threaded,
// a forked child gets its own copy).
ErrState &GlobalErrState();

}  // namespace tavo

#endif

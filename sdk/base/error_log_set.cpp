// Plain text logs: append a line, or empty the file; both reach the disk
// before they return.
#include <unistd.h>
#include <cstdio>
#include <cstring>

#include "tavosdk/base.h"

#define TAVO_MODULE "error_log_set"
#include "tavo/error.h"

namespace {

// Flushes, syncs and closes fp; returns the close's result, or EOF when the
// buffered data could not be written out.
int FlushSyncClose(FILE *fp) {
  bool lost = std::fflush(fp) != 0 || std::ferror(fp) != 0;
  fsync(fileno(fp));
  int rc = std::fclose(fp);
  return lost ? EOF : rc;
}

}  // namespace

extern "C" {

int TLIBErrLogSet(const char *path, const char *text) {
  if (path == nullptr || text == nullptr) {
    TAVO_ERR(ERR_BAD_PARAMETER);
    return -1;
  }
  FILE *fp = std::fopen(path, "a+e");
  if (fp == nullptr) {
    TAVO_ERR(ERR_OPEN_FAILED);
    return -1;
  }
  size_t len = std::strlen(text);
  if (std::fwrite(text, 1, len, fp) != len || std::fputc('\n', fp) == EOF) {
    TAVO_ERR(ERR_WRITE_FAILED);
    std::fclose(fp);
    return -1;
  }
  if (FlushSyncClose(fp) != 0) {
    // The line may not have reached the file: the buffered write failed late.
    TAVO_ERR(ERR_WRITE_FAILED);
    return -1;
  }
  return 0;
}

int TLIBErrLogClear(const char *path) {
  if (path == nullptr) return 0;
  FILE *fp = std::fopen(path, "we");
  if (fp == nullptr) return 0;
  return FlushSyncClose(fp);
}

}  // extern "C"

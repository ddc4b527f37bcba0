// Removing every line of one key from a key/value file.
#include <new>
#include <string>
#include <string_view>

#include "tavo/kv_line.h"
#include "tavo/line_reader.h"
#include "tavo/replace_file.h"
#include "tavosdk/conffile.h"

#define TAVO_MODULE "file_remove_key"
#include "tavo/error.h"

namespace {

int RemoveKey(const char *path, const char *key) {
  tavo::FilePtr src = tavo::OpenForReading(path);
  if (!src) return -1;  // nothing recorded: callers take a missing file as no key
  tavo::FileReplacer out;
  if (!out.Create(path, fileno(src.get()))) {
    TAVO_ERR(ERR_OPEN_FAILED);
    return -1;
  }
  tavo::LineReader reader(src.get());
  std::string work;
  int removed = 0;
  std::string_view line;
  while (reader.Next(&line)) {
    tavo::KvFields fields;
    if (tavo::KvLineHasKey(line, key, work, &fields)) {
      ++removed;
    } else if (!out.Write(line)) {
      TAVO_ERR(ERR_WRITE_FAILED);
      return -1;
    }
  }
  if (reader.failed() || !out.Finish()) {
    TAVO_ERR(ERR_WRITE_FAILED);
    return -1;
  }
  src.reset();
  if (!out.Commit()) {
    TAVO_ERR(ERR_RENAME_FAILED);
    return -1;
  }
  if (removed == 0) TAVO_ERR(ERR_NOT_FOUND);
  return removed;
}

}  // namespace

extern "C" int TLIBFileRemoveKey(const char *path, const char *key) {
  if (path == nullptr || key == nullptr || !tavo::TempNameFits(path, tavo::kTempNameSize)) {
    TAVO_ERR(ERR_BAD_PARAMETER);
    return -1;
  }
  try {
    return RemoveKey(path, key);
  } catch (const std::bad_alloc &) {
    TAVO_ERR(ERR_OUT_OF_MEMORY);
    return -1;
  }
}

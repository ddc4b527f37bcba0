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
  std::string work;
  int removed = 0;
  auto edit_line = [&](std::string_view line, tavo::FileReplacer &out) {
    tavo::KvFields fields;
    if (!tavo::KvLineHasKey(line, key, work, &fields)) return out.Write(line);
    ++removed;
    return true;
  };
  // A read that stops early counts as a failed write of the new file.
  const tavo::LineRewrite how{ERR_WRITE_FAILED, false};
  if (int code = tavo::RewriteFileLines(path, src.get(), how, edit_line); code != 0) {
    TAVO_ERR(code);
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

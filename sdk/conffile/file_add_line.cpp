// Inserting a line into a line file.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <new>
#include <string>

#include "tavo/io.h"
#include "tavo/kv_line.h"
#include "tavo/line_edit.h"
#include "tavo/line_reader.h"
#include "tavo/replace_file.h"
#include "tavo/unique_fd.h"
#include "tavosdk/conffile.h"

#define TAVO_MODULE "file_add_line"
#include "tavo/error.h"

namespace {

// Appends text at the end of the open file in place, in one write, after a
// line feed when the last line lacks one. A write that does not complete is
// cut off again, so the file keeps its old content.
int AppendInPlace(tavo::UniqueFd fd, const std::string &text) {
  struct stat st;
  if (::fstat(fd.get(), &st) != 0) {
    TAVO_ERR(ERR_IO_FAILED);
    return -1;
  }
  char last = '\n';
  if (st.st_size > 0 && ::pread(fd.get(), &last, 1, st.st_size - 1) != 1) {
    TAVO_ERR(ERR_IO_FAILED);
    return -1;
  }
  std::string tail;
  tail.reserve(text.size() + 1);
  if (last != '\n') tail.push_back('\n');
  tail.append(text);
  if (!tavo::WriteAllAt(fd.get(), tail, st.st_size)) {
    int saved = errno;
    (void)::ftruncate(fd.get(), st.st_size);
    errno = saved;
    TAVO_ERR(ERR_WRITE_FAILED);
    return -1;
  }
  if (::fsync(fd.get()) != 0 || fd.close() != 0) {
    TAVO_ERR(ERR_WRITE_FAILED);
    return -1;
  }
  return 1;
}

int AddLine(const char *path, const char *pattern, const char *line, int flags) {
  const std::string text = std::string(line) + "\n";
  tavo::UniqueFd fd(::open(path, O_RDWR | O_CLOEXEC));
  if (!fd) {
    if (int code = tavo::CreateMissingFile(path, text, errno); code != 0) {
      TAVO_ERR(code);
      return -1;
    }
    return 1;
  }
  if (pattern == nullptr && (flags & LINE_ADD_AFTER) != 0) return AppendInPlace(std::move(fd), text);

  tavo::FilePtr src(::fdopen(fd.get(), "re"), &std::fclose);
  if (!src) {
    TAVO_ERR(ERR_OPEN_FAILED);
    return -1;
  }
  (void)fd.release();  // now owned by src
  long target = 1;
  if (pattern != nullptr) {
    tavo::LineReader reader(src.get());
    long found = tavo::FindMatchingLine(reader, pattern, flags);
    if (found < 0) {
      TAVO_ERR(ERR_IO_FAILED);
      return -1;
    }
    if (found == 0) {
      TAVO_ERR(ERR_NOT_FOUND);
      return 0;
    }
    target = (flags & LINE_ADD_AFTER) != 0 ? found + 1 : found;
  }
  if (int code = tavo::RewriteLines(path, src.get(), target, tavo::LineEdit::kInsertBefore, text);
      code != 0) {
    TAVO_ERR(code);
    return -1;
  }
  return 1;
}

}  // namespace

extern "C" int TLIBFileAddLine(const char *path, const char *pattern, const char *line, int flags) {
  if (path == nullptr || line == nullptr || flags < 0 || tavo::HasLineBreak(line) ||
      !tavo::TempNameFits(path, tavo::kTempNameSize) || tavo::IsDirectory(path)) {
    TAVO_ERR(ERR_BAD_PARAMETER);
    return -1;
  }
  try {
    return AddLine(path, pattern, line, flags);
  } catch (const std::bad_alloc &) {
    TAVO_ERR(ERR_OUT_OF_MEMORY);
    return -1;
  }
}

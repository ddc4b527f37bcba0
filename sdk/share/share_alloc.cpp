// Making a share block from the caller's values, checked as smb.conf
// needs them: a valid name, an absolute path, and no value that would add
// or join a line of the file.
#define TAVO_MODULE "share_alloc"
#include "tavo/error.h"

#include <cstdlib>
#include <new>
#include <string>
#include <string_view>

#include "tavo/share_db.h"
#include "tavosdk/unicode.h"

namespace {

// 1 to 32 UTF-8 characters; not beginning with a space or "-", not ending
// with a space; every ASCII byte a letter, a digit, a space, "-", "." or "_".
bool ShareNameIsValid(std::string_view name) {
  if (name.empty() || name.front() == ' ' || name.front() == '-' || name.back() == ' ') return false;
  for (const char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    const bool allowed = byte >= 0x80 || (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
                         (byte >= '0' && byte <= '9') || byte == ' ' || byte == '-' || byte == '.' ||
                         byte == '_';
    if (!allowed) return false;
  }
  const std::string copy(name);
  const int chars = TLIBUnicodeUTF8StrCountChar(copy.c_str());
  return chars >= 1 && chars <= TAVO_SHARE_NAME_MAX_CHARS;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// A list's entries are names as the file server reads them between commas:
// one with blanks at an end would be read as another name.
bool ListEntriesKeepTheirNames(std::string_view list) {
  std::size_t start = 0;
  while (start <= list.size()) {
    std::size_t end = list.find(',', start);
    if (end == std::string_view::npos) end = list.size();
    const std::string_view entry = list.substr(start, end - start);
    if (!entry.empty() && (IsBlank(entry.front()) || IsBlank(entry.back()))) return false;
    start = end + 1;
  }
  return true;
}

}  // namespace

extern "C" TAVOSHARE *TAVOShareAlloc(const TAVOSHARE *tmpl) {
  if (tmpl == nullptr || tmpl->szName == nullptr || tmpl->szPath == nullptr || tmpl->fType < 0 ||
      tmpl->browseable < 0) {
    TAVO_ERR(ERR_BAD_PARAMETER);
    return nullptr;
  }
  tavo::ShareFields fields;
  for (int i = 0; i < tavo::kShareStringCount; ++i) {
    fields.text[i] = tavo::ShareField(tmpl, i);
    if (tavo::BreaksConfLine(fields.text[i])) {
      TAVO_ERR(ERR_BAD_PARAMETER);
      return nullptr;
    }
  }
  for (int i = 3; i < tavo::kShareStringCount; ++i) {
    if (!ListEntriesKeepTheirNames(fields.text[i])) {
      TAVO_ERR(ERR_BAD_PARAMETER);
      return nullptr;
    }
  }
  try {
    if (!ShareNameIsValid(fields.text[0])) {
      TAVO_ERR(ERR_SHARE_NAME_INVALID);
      return nullptr;
    }
  } catch (const std::bad_alloc &) {
    TAVO_ERR(ERR_OUT_OF_MEMORY);
    return nullptr;
  }
  if (fields.text[2].empty() || fields.text[2].front() != '/') {
    TAVO_ERR(ERR_SHARE_PATH_INVALID);
    return nullptr;
  }
  fields.type = tmpl->fType;
  fields.browseable = tmpl->browseable;
  TAVOSHARE *share = nullptr;
  try {
    if (tavo::LayOutShare(fields, &share, TAVO_MODULE) < 0) return nullptr;
  } catch (const std::bad_alloc &) {
    std::free(share);
    TAVO_ERR(ERR_OUT_OF_MEMORY);
    return nullptr;
  }
  return share;
}

extern "C" void TAVOShareFree(TAVOSHARE *share) { std::free(share); }

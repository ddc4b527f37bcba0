// The entry-list form: one percent-encoded name per line.
#define TAVO_MODULE "webfm_entries"
#include "tavo/error.h"

#include <cstring>
#include <string>
#include <string_view>

#include "platform/webfm.h"

// Each line is decoded with '+' kept as '+'. TLIBSzListPush takes the list's address because it
// may move the list. On any failure the partly filled list is freed before returning null.
TLIBSZLIST *WfmParseEntries(const char *text) {
  if (text == nullptr) {
    TAVO_ERR(ERR_BAD_PARAMETER);
    return nullptr;
  }
  TLIBSZLIST *list = PtlTLIBSzListAlloc(512);
  if (list == nullptr) return nullptr;  // the list's own code
  std::string_view rest = text;
  while (!rest.empty()) {
    size_t lf = rest.find('\n');
    std::string_view line = rest.substr(0, lf);
    // With no line feed left, rest becomes empty, so "a\nb\n" gives two entries, not a third empty
    // one.
    rest = lf == std::string_view::npos ? std::string_view() : rest.substr(lf + 1);
    // A '\r' is dropped only before a line feed; a final line without one keeps its '\r'.
    if (lf != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    std::string name;
    if (!WfmPercentDecode(std::string(line), false, &name)) {
      TLIBSzListFree(list);
      TAVO_ERR(ERR_BAD_PARAMETER);
      return nullptr;
    }
    if (TLIBSzListPush(&list, name.c_str()) < 0) {
      TLIBSzListFree(list);
      return nullptr;
    }
  }
  return list;
}

bool WfmEntryNameIsValid(const char *name) {
  if (name == nullptr || *name == '\0') return false;
  if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) return false;
  return std::strchr(name, '/') == nullptr;
}

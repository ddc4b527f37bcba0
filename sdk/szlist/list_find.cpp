// Looking a string up in a list.
#include <cstring>

#define TAVO_MODULE "list_find"
#include "tavo/szlist_block.h"

namespace sz = tavo::szlist;

extern "C" int TLIBSzListFind(const TLIBSZLIST *list, const char *str) {
  if (list == nullptr || str == nullptr || list->mode == SZLIST_SORTED_NOCASE) {
    TAVO_ERR(ERR_BAD_PARAMETER);
    return -1;
  }
  if (list->mode == SZLIST_SORTED) {
    sz::SearchResult r = sz::Search(list, str);
    return r.found ? static_cast<int>(r.index) : -1;
  }
  for (uint32_t i = 0; i < list->count; ++i) {
    if (list->entry[i] == list->empty) continue;  // a gap is no entry of its own
    if (std::strcmp(sz::Entry(list, i), str) == 0) return static_cast<int>(i);
  }
  return -1;
}

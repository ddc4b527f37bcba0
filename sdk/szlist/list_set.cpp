// Replacing the string of one entry.
#include <cstring>

#define TAVO_MODULE "list_set"
#include "tavo/szlist_block.h"

namespace sz = tavo::szlist;

extern "C" int TLIBSzListSet(TLIBSZLIST **plist, int index, const char *str) {
  if (plist == nullptr || *plist == nullptr || str == nullptr || index < 0 ||
      static_cast<uint32_t>(index) >= (*plist)->count) {
    TAVO_ERR(ERR_BAD_PARAMETER);
    return -1;
  }
  TLIBSZLIST *list = *plist;
  uint32_t at = static_cast<uint32_t>(index);
  size_t len = std::strlen(str);
  char *old = sz::Base(list) + list->entry[at];
  if (len <= std::strlen(old)) {
    std::memmove(old, str, len + 1);
  } else {
    sz::StrKeeper keeper;
    if (list->free < len + 1) {
      if (!keeper.Keep(list, str, len)) {
        TAVO_ERR(ERR_OUT_OF_MEMORY);
        return -1;
      }
      if (!sz::MakeRoom(plist, uint64_t{len} + 1)) return -1;
      list = *plist;
    }
    list->entry[at] = sz::PlaceString(list, str, len);
    list->free -= static_cast<uint32_t>(len + 1);
  }

  if (list->mode == SZLIST_UNSORTED) return index;
  const char *placed = sz::Entry(list, at);
  if (!sz::SortEntries(list)) {
    TAVO_ERR(ERR_OUT_OF_MEMORY);
    return -1;
  }
  // The entry moved with the sort: look the string up again (refused for the
  // case-insensitive order, whose lookup find does not offer).
  return TLIBSzListFind(list, placed);
}

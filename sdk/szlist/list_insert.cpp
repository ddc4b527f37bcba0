// Putting a string into a list, at an index or at its place in the order.
#include <cstring>

#define TAVO_MODULE "list_insert"
#include "tavo/szlist_block.h"

namespace sz = tavo::szlist;

extern "C" int TLIBSzListInsert(TLIBSZLIST **plist, int index, const char *str) {
  if (plist == nullptr || *plist == nullptr || str == nullptr || index < 0) {
    TAVO_ERR(ERR_BAD_PARAMETER);
    return -1;
  }
  TLIBSZLIST *list = *plist;
  uint32_t at = static_cast<uint32_t>(index);
  if (list->mode != SZLIST_UNSORTED) at = sz::Search(list, str).index;

  size_t len = std::strlen(str);
  // The string with its terminator and one table word, plus the words of the
  // gap fillers when the index lies past the end.
  uint64_t need = uint64_t{len} + 5;
  if (at > list->count) need += 4 * uint64_t{at - list->count};

  sz::StrKeeper keeper;
  if (list->free < need) {
    if (!keeper.Keep(list, str, len)) {
      TAVO_ERR(ERR_OUT_OF_MEMORY);
      return -1;
    }
    if (!sz::MakeRoom(plist, need)) return -1;
    list = *plist;
  }

  uint32_t offset = sz::PlaceString(list, str, len);
  if (at < list->count) {
    std::memmove(&list->entry[at + 1], &list->entry[at], 4 * size_t{list->count - at});
    list->count += 1;
  } else {
    for (uint32_t i = list->count; i < at; ++i) list->entry[i] = list->empty;
    list->count = at + 1;
  }
  list->entry[at] = offset;
  list->free -= static_cast<uint32_t>(need);
  return static_cast<int>(at);
}

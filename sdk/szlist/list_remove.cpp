// Taking an entry out of a list.
#include <cstring>

#define TAVO_MODULE "list_remove"
#include "tavo/szlist_block.h"

extern "C" const char *SzTLIBSzListRemove(TLIBSZLIST *list, int index) {
  if (list == nullptr || index < 0 || static_cast<uint32_t>(index) >= list->count) {
    TAVO_ERR(ERR_BAD_PARAMETER);
    return nullptr;
  }
  uint32_t at = static_cast<uint32_t>(index);
  const char *str = tavo::szlist::Entry(list, at);
  uint32_t last = list->count - 1;
  std::memmove(&list->entry[at], &list->entry[at + 1], 4 * size_t{last - at});
  list->entry[last] = 0;  // the word is free space again
  list->count = last;
  list->free += 4;
  return str;
}

// One entry of a string list.
#define TAVO_MODULE "list_get"
#include "tavo/szlist_block.h"

extern "C" const char *SzTLIBSzListGet(const TLIBSZLIST *list, int index) {
  // The index must lie in 0 to count - 1; a negative one is refused before the cast could wrap it.
  if (list == nullptr || index < 0 || static_cast<uint32_t>(index) >= list->count) {
    TAVO_ERR(ERR_BAD_PARAMETER);
    return nullptr;
  }
  return tavo::szlist::Entry(list, static_cast<uint32_t>(index));
}

// Choosing a list's sort mode.
#define TAVO_MODULE "list_set_mode"
#include "tavo/szlist_block.h"

extern "C" int TLIBSzListSetMode(TLIBSZLIST *list, int mode) {
  if (list == nullptr || mode < 0 || !tavo::szlist::IsKnownMode(static_cast<uint32_t>(mode))) {
    TAVO_ERR(ERR_BAD_PARAMETER);
    return -1;
  }
  uint32_t old = list->mode;
  list->mode = static_cast<uint32_t>(mode);
  // SortEntries orders by list->mode, so the mode is set before the call; on failure the old mode
  // is restored and ERR_OUT_OF_MEMORY reported.
  if (!tavo::szlist::SortEntries(list)) {
    list->mode = old;
    TAVO_ERR(ERR_OUT_OF_MEMORY);
    return -1;
  }
  return 0;
}

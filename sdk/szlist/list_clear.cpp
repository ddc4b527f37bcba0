// Emptying a list.
#define TAVO_MODULE "list_clear"
#include "tavo/szlist_block.h"

extern "C" void TLIBSzListClear(TLIBSZLIST *list) {
  if (list == nullptr) return;
  // The strings stay in the block unreachable: low returns to the block's end and every byte past
  // the header counts as free.
  list->count = 0;
  list->low = list->size;
  list->free = list->size - tavo::szlist::kHeaderBytes;
}

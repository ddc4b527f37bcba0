// Taking the last entry out of a list.
#include "tavosdk/szlist.h"

#define TAVO_MODULE "list_pop"
#include "tavo/error.h"

extern "C" const char *SzTLIBSzListPop(TLIBSZLIST *list) {
  if (list == nullptr || list->count == 0) {
    TAVO_ERR(ERR_BAD_PARAMETER);
    return nullptr;
  }
  return SzTLIBSzListRemove(list, static_cast<int>(list->count - 1));
}

// Appending a string to a list.
#include "tavosdk/szlist.h"

#define TAVO_MODULE "list_push"
#include "tavo/error.h"

extern "C" int TLIBSzListPush(TLIBSZLIST **plist, const char *str) {
  if (plist == nullptr || *plist == nullptr) {
    TAVO_ERR(ERR_BAD_PARAMETER);
    return -1;
  }
  // Index count appends for an unsorted list; a sorted list takes the index from its search
  // instead, and *plist may be replaced when the block grows.
  return TLIBSzListInsert(plist, static_cast<int>((*plist)->count), str);
}

// Putting a string in front of a list.
#include "tavosdk/szlist.h"

extern "C" int TLIBSzListUnshift(TLIBSZLIST **plist, const char *str) {
  return TLIBSzListInsert(plist, 0, str);
}

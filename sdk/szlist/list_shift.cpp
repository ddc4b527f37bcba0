// Taking the first entry out of a list.
#include "tavosdk/szlist.h"

extern "C" const char *SzTLIBSzListShift(TLIBSZLIST *list) { return SzTLIBSzListRemove(list, 0); }

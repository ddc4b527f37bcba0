// Releasing a string list.
#include <cstdlib>

#include "tavosdk/szlist.h"

extern "C" void TLIBSzListFree(TLIBSZLIST *list) { std::free(list); }

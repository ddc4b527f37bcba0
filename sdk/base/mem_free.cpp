// Releasing heap blocks that the library hands out.
#include <cstdlib>

#include "tavosdk/strutil.h"

extern "C" void TLIBMemFree(void *block) { std::free(block); }

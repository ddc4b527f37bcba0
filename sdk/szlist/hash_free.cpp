// Releasing a string hash.
#include <cstdlib>

#include "tavosdk/szlist.h"

extern "C" void TLIBSzHashFree(TLIBSZHASH *hash) { std::free(hash); }

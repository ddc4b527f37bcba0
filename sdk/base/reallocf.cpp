// realloc that releases the block whenever it gives no block back.
#include <cstdlib>

#include "tavosdk/szlist.h"

extern "C" void *TLIBReallocf(void *block, size_t size) {
  if (size == 0) {
    std::free(block);
    return nullptr;
  }
  void *grown = std::realloc(block, size);
  if (grown == nullptr) std::free(block);
  return grown;
}

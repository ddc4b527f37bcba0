// A new, empty string list.
#include <cstdlib>

#define TAVO_MODULE "list_alloc"
#include "tavo/szlist_block.h"

extern "C" TLIBSZLIST *PtlTLIBSzListAlloc(int size) {
  // A negative size counts as zero and is raised to kMinSize; the size covers the whole block,
  // header included.
  uint32_t bytes = size < 0 ? 0 : static_cast<uint32_t>(size);
  if (bytes < tavo::szlist::kMinSize) bytes = tavo::szlist::kMinSize;
  void *mem = std::calloc(1, bytes);
  if (mem == nullptr) {
    TAVO_ERR(ERR_OUT_OF_MEMORY);
    return nullptr;
  }
  // Every new list starts unsorted.
  tavo::szlist::InitEmpty(mem, bytes, SZLIST_UNSORTED);
  return static_cast<TLIBSZLIST *>(mem);
}

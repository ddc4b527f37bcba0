// Encoding of big-endian words into FIS directory records.
#include "updater/fis.h"

extern "C" void UPDTFisPutWord(unsigned char *entry, int off, uint32_t value) {
  unsigned char *p = entry + off;
  p[0] = static_cast<unsigned char>(value >> 24);
  p[1] = static_cast<unsigned char>(value >> 16);
  p[2] = static_cast<unsigned char>(value >> 8);
  p[3] = static_cast<unsigned char>(value);
}

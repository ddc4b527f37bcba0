// Decoding of raw FIS directory entries.
#include <cstring>

#include "updater/fis.h"

extern "C" {

uint32_t UPDTFisWord(const unsigned char *entry, int off) {
  const unsigned char *p = entry + off;
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}

void UPDTFisName(const unsigned char *entry, char out[FIS_NAME_SIZE]) {
  std::memcpy(out, entry + FIS_OFF_NAME, FIS_NAME_SIZE - 1);
  out[FIS_NAME_SIZE - 1] = '\0';
}

}  // extern "C"

// Decoding and encoding of raw FIS directory entries, and their log lines.
#include <cstring>

#include "updater/fis.h"
#include "updater/log.h"

extern "C" {

// Reads the 32-bit big-endian word at off, whatever the host order: bytes 00 0C 5E DA give
// 0x000C5EDA.
uint32_t UPDTFisWord(const unsigned char *entry, int off) {
  const unsigned char *p = entry + off;
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}

void UPDTFisName(const unsigned char *entry, char out[FIS_NAME_SIZE]) {
  // At most FIS_NAME_SIZE - 1 bytes are copied and the last byte is set to zero, so out is always
  // a terminated string even when the name fills its field.
  std::memcpy(out, entry + FIS_OFF_NAME, FIS_NAME_SIZE - 1);
  out[FIS_NAME_SIZE - 1] = '\0';
}

void UPDTFisPutWord(unsigned char *entry, int off, uint32_t value) {
  unsigned char *p = entry + off;
  // The inverse of UPDTFisWord: the most significant byte goes first, so 0x000C5EDA is stored as
  // 00 0C 5E DA.
  p[0] = static_cast<unsigned char>(value >> 24);
  p[1] = static_cast<unsigned char>(value >> 16);
  p[2] = static_cast<unsigned char>(value >> 8);
  p[3] = static_cast<unsigned char>(value);
}

}  // extern "C"

namespace updt {

// Logs one line per entry with the name, flash base, size and data length; dir must hold count
// entries.
void LogFisEntries(const unsigned char *dir, int count) {
  UPDT_LOG("number of partitions = [%d]", count);
  for (int i = 0; i < count; ++i) {
    const unsigned char *e = FisEntry(dir, static_cast<std::size_t>(i));
    char name[FIS_NAME_SIZE];
    UPDTFisName(e, name);
    UPDT_LOG("[%s]  0x%08lX  0x%08lX  0x%08lX", name,
             static_cast<unsigned long>(UPDTFisWord(e, FIS_OFF_FLASH_BASE)),
             static_cast<unsigned long>(UPDTFisWord(e, FIS_OFF_SIZE)),
             static_cast<unsigned long>(UPDTFisWord(e, FIS_OFF_DATA_LENGTH)));
  }
}

}  // namespace updt

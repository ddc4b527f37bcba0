// FIS directory entries: 256-byte big-endian records, read from flash as raw
// bytes and decoded field by field.
#ifndef UPDATER_FIS_H
#define UPDATER_FIS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define FIS_ENTRY_SIZE 256
#define FIS_NAME_SIZE 16

enum {
  FIS_OFF_NAME = 0,
  FIS_OFF_FLASH_BASE = 16,
  FIS_OFF_MEM_BASE = 20,
  FIS_OFF_SIZE = 24,
  FIS_OFF_ENTRY_POINT = 28,
  FIS_OFF_DATA_LENGTH = 32,
  FIS_OFF_DESC_CKSUM = 248,
  FIS_OFF_FILE_CKSUM = 252,
};

// Reads the big-endian word at offset off of an entry.
uint32_t UPDTFisWord(const unsigned char *entry, int off);
// Copies the entry's name (at most 15 characters) into out[16].
void UPDTFisName(const unsigned char *entry, char out[FIS_NAME_SIZE]);
// Stores value as a big-endian word at offset off of a record (the writer
// matching UPDTFisWord).
void UPDTFisPutWord(unsigned char *entry, int off, uint32_t value);

#ifdef __cplusplus
}

#include <cstddef>

namespace updt {

// The entry at position index (from 0) of a directory held as raw entries
// one after another; the caller keeps index below the number of entries.
template <typename Byte>
Byte *FisEntry(Byte *dir, std::size_t index) {
  static_assert(sizeof(Byte) == 1, "a FIS directory is addressed in bytes");
  return dir + index * FIS_ENTRY_SIZE;
}

// Logs "number of partitions = [<count>]" and one line per entry of a raw
// directory: "[<name>]  <flash base>  <size>  <data length>" in hex.
void LogFisEntries(const unsigned char *dir, int count);

}  // namespace updt
#endif

#endif

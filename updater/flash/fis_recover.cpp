// Rewriting the FIS directory of the junior units from the firmware's
// default table.
#include <fcntl.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>

#include "tavo/io.h"
#include "tavo/unique_fd.h"
#include "tavosdk/base.h"
#include "updater/fis.h"
#include "updater/fis_default.h"
#include "updater/layout.h"
#include "updater/log.h"
#include "updater/mtd.h"
#include "updater/operations.h"

namespace updt {

namespace {

// One row of the default directory; base is written as both the flash and the memory address.
struct DefaultEntry {
  const char *name;
  uint32_t base;  // flash and memory address
  uint32_t size;
  uint32_t data_length;
};

// The six partitions of the junior layout on a 2 MiB flash from 0xFFE00000.
constexpr DefaultEntry kDefaultDirectory[kDefaultFisEntries] = {
    {"RedBoot", 0xFFF00000, 0x00040000, 0x0003A448},
    {"zImage", 0xFFE00000, 0x000D0000, 0x000C5EDA},
    {"rd.gz", 0xFFF40000, 0x000B0000, 0x000AEE2C},
    {"vendor", 0xFFED0000, 0x00010000, 0x00010000},
    {"RedBoot Config", 0xFFEE0000, 0x00010000, 0x00010000},
    {"FIS Directory", 0xFFFF0000, 0x00010000, 0x00000600},
};

}  // namespace

std::array<unsigned char, kDefaultFisBytes> DefaultFisDirectory() {
  // Zero-filled, so the bytes not set below stay zero, and this ends each name.
  std::array<unsigned char, kDefaultFisBytes> dir{};
  for (size_t i = 0; i < kDefaultFisEntries; ++i) {
    const DefaultEntry &d = kDefaultDirectory[i];
    unsigned char *e = updt::FisEntry(dir.data(), i);
    // The terminator is not copied; the zero fill ends the name.
    std::memcpy(e + FIS_OFF_NAME, d.name, std::strlen(d.name));
    UPDTFisPutWord(e, FIS_OFF_FLASH_BASE, d.base);
    UPDTFisPutWord(e, FIS_OFF_MEM_BASE, d.base);
    UPDTFisPutWord(e, FIS_OFF_SIZE, d.size);
    UPDTFisPutWord(e, FIS_OFF_DATA_LENGTH, d.data_length);
  }
  return dir;
}

}  // namespace updt

namespace {

constexpr char kFn[] = "RecoverFISDirTable_K53GPlus_V284";

// Unlock, erase, then write, in this order: the erase needs the partition unlocked, and the write
// needs the flash erased.
int Recover(const char *device) {
  if (TAVOMTDUnlockPartition(device) != 0) {
    UPDT_LOG_AT(kFn, "TAVOMTDUnlockPartition(%s) fail", device);
    return -1;
  }
  if (TAVOMTDErasePartition(device) != 0) {
    UPDT_LOG_AT(kFn, "TAVOMTDErasePartition(%s) fail", device);
    return -1;
  }
  tavo::UniqueFd fd(open(device, O_WRONLY | O_CLOEXEC));
  if (!fd) {
    UPDT_LOG_AT(kFn, "open(%s) fail", device);
    // The error code is recorded for the caller alongside the -1.
    TLIBErrSetCode(ERR_OPEN_FAILED);
    return -1;
  }
  const auto dir = updt::DefaultFisDirectory();
  // The whole default directory is written in one call.
  if (!tavo::WriteAll(fd.get(), dir.data(), dir.size())) {
    UPDT_LOG_AT(kFn, "write(%s) fail", device);
    TLIBErrSetCode(ERR_IO_FAILED);
    return -1;
  }
  return 0;
}

}  // namespace

extern "C" int RecoverFISDirTable_K53GPlus_V284(void) {
  // The device is the FIS Directory device that UPDTLoadLayout picked for this unit.
  int result = Recover(gszDevMtdPartition);
  // Locked again whatever happened, so the directory is never left open to
  // writes.
  (void)TAVOMTDLockPartition(gszDevMtdPartition);
  return result;
}

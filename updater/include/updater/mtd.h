// Access to the NOR flash partitions through the MTD character devices
// "/dev/mtd0" to "/dev/mtd7". Every operation opens the device, does one job
// and closes it; nothing is held between calls. Image data is not written
// here: the flash engine writes and reads the devices as plain files.
//
// All operations return 0 (or a count) on success and -1 on failure, and log
// every failure to the system logger at priority error.
#ifndef UPDATER_MTD_H
#define UPDATER_MTD_H

#include "tavosdk/base.h"

#include <stdint.h>

#include "platform/kernel_services.h"

#ifdef __cplusplus
extern "C" {
#endif

// Size of the device information record (Linux struct mtd_info_user).
#define TAVO_MTD_INFO_SIZE 32

// Fills info (at least TAVO_MTD_INFO_SIZE bytes; cleared over its whole
// size first) with the device's struct mtd_info_user. A null path or buffer,
// or a size below 32, is refused.
TAVO_MUST_CHECK int TAVOMTDGetDeviceInfo(const char *device, void *info, int size);

// Erases the whole partition with one request.
TAVO_MUST_CHECK int TAVOMTDErasePartition(const char *device);

// Locks (mode 1) or unlocks (any other mode) the whole partition against
// writing.
TAVO_MUST_CHECK int TAVOMTDILock(const char *device, int mode);
TAVO_MUST_CHECK int TAVOMTDLockPartition(const char *device);    // TAVOMTDILock(device, 1)
TAVO_MUST_CHECK int TAVOMTDUnlockPartition(const char *device);  // TAVOMTDILock(device, 0)

// Reads the FIS directory of device: 256-byte entries up to the first whose
// first byte is 0xFF. Returns the number of entries and stores entries x 256
// in *bytes. With a null buffer it only counts; with a buffer it also copies
// the raw entries in device order and fails when they do not fit in size
// bytes. A device that ends before the 0xFF entry fails.
TAVO_MUST_CHECK int TAVOMTDGetPartitionInfo(const char *device, unsigned char *buf, int size, int *bytes);

// Asks the flash driver to place the partition behind device at flash
// address start with size bytes (request 22).
TAVO_MUST_CHECK int TAVOMTDModifyPartitionSize(const char *device, uint32_t start, uint32_t size);

// Asks the flash driver to rewrite the FIS directory entry named rec->name
// with rec's flash base, size and data length (request 23). device is the
// FIS directory's own device. rec holds plain numbers; the request record is
// encoded from it by UPDTEncodeFisModify (see there for the byte order).
TAVO_MUST_CHECK int TAVOMTDModifyFISEntry(const char *device, const FIS_MODIFY *rec);

#ifdef __cplusplus
}

#include <bit>
#include <cstddef>

namespace updt {

inline constexpr size_t kFisModifySize = 28;

// A FIS entry request: name cut to 15 characters and NUL-padded to 16 bytes
// (null is taken as ""), and the three values.
[[nodiscard]] FIS_MODIFY MakeFisModify(const char *name, uint32_t flash_base, uint32_t size,
                                       uint32_t data_length);

// Encodes a FIS entry request into the 28 bytes the driver takes: the name's
// 16 bytes, then flash_base, size and data_length as 32-bit words in the
// given byte order. The appliance's kernel interfaces define their words in
// the processor's byte order, so the request is sent with
// std::endian::native: big-endian on the appliance, and on a host build the
// host's order, which is how the simulated flash driver (tools/flashsim)
// reads the records it is sent. The FIS entry the driver writes on flash is
// big-endian in both cases (RedBoot's format).
void EncodeFisModify(const FIS_MODIFY &rec, std::endian order, unsigned char out[kFisModifySize]);

}  // namespace updt
#endif

#endif

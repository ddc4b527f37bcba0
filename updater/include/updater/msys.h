// The disk-on-chip update path: the chip's partition table, plan, format,
// write and roll-back. The chip has 967 units of 16384 bytes split into 8
// partitions laid back to back, reached as "/dev/mtd0" ... "/dev/mtd7" (plan
// record k is partition k); its driver answers the format, partition and
// size requests on "/dev/mtd0" only. Partitions are written with dd, without
// erasing, and each write is read back and compared with what was written.
// The driver's entry point, UPDTMSysUpdate, is declared in operations.h.
#ifndef UPDATER_MSYS_H
#define UPDATER_MSYS_H

#include "tavosdk/base.h"

#include <stdint.h>

#include "updater/fis.h"

#ifdef __cplusplus
extern "C" {
#endif

#define UPDT_MSYS_PARTS 8
#define UPDT_MSYS_UNITS 967
#define UPDT_MSYS_UNIT_BYTES 16384
// The partition table: UPDT_MSYS_PARTS entries in the FIS entry format.
#define UPDT_MSYS_TABLE_BYTES (UPDT_MSYS_PARTS * FIS_ENTRY_SIZE)

// Fills table (UPDT_MSYS_TABLE_BYTES bytes, zeroed first) with the chip's 8
// partitions: entry k carries the name of plan record k (gPatchInfo), the
// size and data length the driver reports and a flash base equal to the
// sizes of the entries before it. Returns 8, or -1 (logged) when table is
// null, the layout does not have 8 partitions, "/dev/mtd0" cannot be opened
// or the driver does not answer the size request.
TAVO_MUST_CHECK int UPDTMSysGetPartitionInfo(unsigned char *table);

// Plans the write from the partition table (count entries, count at least
// gPartCount): record k of gPatchInfo is paired with entry k, the erase
// block is one 16384-byte unit (gEraseBlockSize), a record whose package
// file exists is marked for writing with the file's size as its data
// length, others keep the entry's data length. Returns 0, or -1 (logged) on
// bad arguments or when the images together need more than 967 units.
TAVO_MUST_CHECK int UPDTMSysInitPatchInfo(const unsigned char *table, int count);

// Formats the chip and splits it into the 8 partitions of units[k] units
// each (count must be 8). Everything on the chip is lost. Returns 0, or -1
// (logged) on bad arguments or a request the driver refuses.
TAVO_MUST_CHECK int UPDTMSysFormat(const uint32_t *units, int count);

// Writes the planned partitions. When an image does not fit its partition
// the plan is rebalanced and the chip formatted to the new sizes
// (*repartitioned becomes 1); with group update every package file must
// exist before that, since there is no backup to refill the others from.
// Then each marked partition (every partition after a format) is written
// with one dd from its package file, or, when the package has none, from
// its backup (as much as the partition holds), and read back. Returns 0,
// or -1 (logged) at the first failure.
TAVO_MUST_CHECK int UPDTMSysDoPatch(const unsigned char *table, int count, int *repartitioned);

// Restores every partition from the backup of old_table (count entries):
// when the chip was repartitioned it is first formatted back to the old
// sizes; each backup file must be the updater's own and of its partition's
// size, and each restore is read back. Returns 0, or -1 (logged) at the
// first failure; the partitions after it are left as they are.
TAVO_MUST_CHECK int UPDTMSysRollBack(const unsigned char *old_table, int count, int repartitioned);

#ifdef __cplusplus
}

#include <string>

namespace updt {

// "/dev/mtd<k>".
std::string MSysDevice(int k);

// Units needed for bytes, rounded up.
uint32_t MSysUnits(uint64_t bytes);

// The sizes of the chip's 8 partitions and their data lengths, in bytes, as
// the driver reports them. False (logged under fn) when "/dev/mtd0" cannot
// be opened or the driver refuses.
[[nodiscard]] bool MSysReadSizes(uint32_t sizes[UPDT_MSYS_PARTS], uint32_t lengths[UPDT_MSYS_PARTS],
                                 const char *fn);

// dd command lines, every value quoted as one shell word. The write copies
// image onto partition k, at most `units` units (0: all of it); the restore
// copies the backup of entry onto partition k.
std::string MSysWriteCommand(const std::string &image, int k, uint32_t units);
std::string MSysRestoreCommand(const std::string &package_dir, const std::string &entry, int k);

// Runs the dd line cmd (refused, never cut, when it does not fit the
// command buffer), then reads partition k back and compares it with the
// first `bytes` bytes of image. True when both succeed; false (logged under
// fn) otherwise.
[[nodiscard]] bool MSysWriteAndCheck(const std::string &cmd, const std::string &image, int k, uint64_t bytes,
                                     const char *fn);

}  // namespace updt
#endif

#endif

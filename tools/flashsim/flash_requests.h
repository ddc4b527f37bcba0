// The appliance driver requests as they reach the simulator on this host.
//
// FUSE passes a file's ioctl only in its "restricted" form: the request code
// must carry the size and direction of its argument record, which the kernel
// copies in and out. The NOR requests are taken from the platform seam
// (their codes carry their records' sizes). Of the disk-on-chip requests,
// the format request's argument is a plain value, so it reaches a FUSE file
// only when encoded without a data direction (kDocFormatValue); the
// partition and sizes requests must carry the true sizes of their records
// (32 and 64 bytes), which the appliance's codes (size 4) do not. Records
// are the host's native structs.
#ifndef TOOLS_FLASHSIM_FLASH_REQUESTS_H
#define TOOLS_FLASHSIM_FLASH_REQUESTS_H

#include <linux/ioctl.h>

#include <cstddef>
#include <cstdint>

#include "platform/kernel_services.h"

namespace flashsim {

using PartPlace = TAVO_PART_PLACE;
using FisModify = FIS_MODIFY;
static_assert(sizeof(PartPlace) == 8 && sizeof(FisModify) == 28);

constexpr unsigned int kSetPartPlace = TAVO_MTD_SET_PART_PLACE;
constexpr unsigned int kModifyFisEntry = TAVO_MTD_MODIFY_FIS_ENTRY;

constexpr size_t kDocPartitions = 8;
constexpr unsigned int kDocPartitionNr = 25;
constexpr unsigned int kDocReadSizesNr = 26;
// Format: the unit count as the argument value, or (not through FUSE) in a
// 32-bit word.
constexpr unsigned int kDocFormatValue = TAVO_DOC_FORMAT;
constexpr unsigned int kDocFormatWord = _IOW('M', 24, uint32_t);
// Partition: 8 unit counts; sizes: 8 pairs of size and data length.
constexpr unsigned int kDocPartition = TAVO_DOC_PARTITION;
constexpr unsigned int kDocReadSizes = TAVO_DOC_READ_SIZES;
static_assert(kDocPartition == _IOW('M', kDocPartitionNr, uint32_t[kDocPartitions]));
static_assert(kDocReadSizes == _IOR('M', kDocReadSizesNr, uint32_t[2 * kDocPartitions]));
static_assert(kDocFormatValue == _IO('M', 24));

}  // namespace flashsim

#endif

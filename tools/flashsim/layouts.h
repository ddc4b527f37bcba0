// The chips flashsim-image makes: the two NOR layouts (junior units: six
// partitions on a 2 MiB chip from 0xFFE00000; other units: eight partitions
// on an 8 MiB chip from 0xFF800000) and the disk-on-chip layout (967 units of
// 16 KiB, eight partitions back to back). Tables in README.md.
#ifndef TOOLS_FLASHSIM_LAYOUTS_H
#define TOOLS_FLASHSIM_LAYOUTS_H

#include <string>
#include <vector>

#include "flash_files.h"

namespace flashsim {

struct Layout {
  Geometry geometry;
  // In FIS directory order; data_length is what the directory (NOR) or the
  // driver (DOC) records and how much of the partition holds image records.
  std::vector<Partition> partitions;
};

// ordinary, junior or doc; false for any other name.
[[nodiscard]] bool BuiltInLayout(const std::string &name, Layout *out);

// The recognisable image of partition name: 32-byte records
// "flash:NAME@OFFSET" (NAME cut at 16 characters, OFFSET 8 hex digits),
// padded with '.' to 31 bytes and ended by '\n'; the last record is cut at
// length bytes.
std::string ImageRecords(const std::string &name, size_t length);

}  // namespace flashsim

#endif

// The FIS directory that RecoverFISDirTable_K53GPlus_V284 writes: the six
// partitions of the junior layout on a 2 MiB flash from 0xFFE00000, every
// field not given (entry point, reserved bytes, checksums) 0.
#ifndef UPDATER_FIS_DEFAULT_H
#define UPDATER_FIS_DEFAULT_H

#include <array>
#include <cstddef>

#include "updater/fis.h"

namespace updt {

inline constexpr size_t kDefaultFisEntries = 6;
inline constexpr size_t kDefaultFisBytes = kDefaultFisEntries * FIS_ENTRY_SIZE;

// The 1536 bytes of the default directory, encoded big-endian.
std::array<unsigned char, kDefaultFisBytes> DefaultFisDirectory();

}  // namespace updt

#endif

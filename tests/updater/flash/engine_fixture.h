// Flash contents for the flash engine's tests: image bytes, erased runs, raw
// 256-byte big-endian FIS entries built from rows or found by name, and the
// directories of the two NOR layouts as the simulated units carry them.
#ifndef TESTS_UPDATER_ENGINE_FIXTURE_H
#define TESTS_UPDATER_ENGINE_FIXTURE_H

#include <cstdint>
#include <string>
#include <vector>

#include "updater/fis.h"

namespace engine_test {

struct FisRow {
  std::string name;
  uint32_t base = 0, size = 0, length = 0;
};

// The rows as a raw directory (mem_base = flash base, other fields 0),
// without an end mark.
inline std::vector<unsigned char> FisDirectory(const std::vector<FisRow> &rows) {
  std::vector<unsigned char> dir(rows.size() * FIS_ENTRY_SIZE, 0);
  for (size_t i = 0; i < rows.size(); ++i) {
    unsigned char *e = updt::FisEntry(dir.data(), i);
    rows[i].name.copy(reinterpret_cast<char *>(e), FIS_NAME_SIZE - 1);
    UPDTFisPutWord(e, FIS_OFF_FLASH_BASE, rows[i].base);
    UPDTFisPutWord(e, FIS_OFF_MEM_BASE, rows[i].base);
    UPDTFisPutWord(e, FIS_OFF_SIZE, rows[i].size);
    UPDTFisPutWord(e, FIS_OFF_DATA_LENGTH, rows[i].length);
  }
  return dir;
}

inline constexpr uint32_t kBlock = 0x10000;

// n bytes of an image; different seeds give different bytes.
inline std::string Pattern(size_t n, unsigned seed = 1) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 193 + seed * 31 + i / 467) & 0xFF);
  return s;
}

// n bytes of erased flash.
inline std::string Erased(size_t n) { return std::string(n, '\xFF'); }

// The 256-byte entry named name in a FIS directory's bytes, or "".
inline std::string Entry(const std::string &dir, const std::string &name) {
  for (size_t off = 0; off + FIS_ENTRY_SIZE <= dir.size() && dir[off] != '\xFF'; off += FIS_ENTRY_SIZE) {
    char n[FIS_NAME_SIZE];
    UPDTFisName(reinterpret_cast<const unsigned char *>(dir.data() + off), n);
    if (name == n) return dir.substr(off, FIS_ENTRY_SIZE);
  }
  return "";
}

// Junior units: 2 MiB from 0xFFE00000, in directory order.
inline const std::vector<FisRow> kJuniorRows = {
    {"RedBoot", 0xFFF00000, 0x00040000, 0x0003A448},
    {"zImage", 0xFFE00000, 0x000D0000, 0x000C5EDA},
    {"rd.gz", 0xFFF40000, 0x000B0000, 0x000AEE2C},
    {"vendor", 0xFFED0000, 0x00010000, 0x00010000},
    {"RedBoot Config", 0xFFEE0000, 0x00010000, 0x00010000},
    {"FIS Directory", 0xFFFF0000, 0x00010000, 0x00000600},
};

// Other units: 8 MiB from 0xFF800000; zImage, rd.gz and AllLib.tgz back to
// back at the bottom, RedBoot between the fixed partitions at the top.
inline const std::vector<FisRow> kOrdinaryRows = {
    {"RedBoot", 0xFFFB0000, 0x00040000, 0x0003A448},
    {"zImage", 0xFF800000, 0x00180000, 0x0012C3E4},
    {"rd.gz", 0xFF980000, 0x00300000, 0x002B1E70},
    {"AllLib.tgz", 0xFFC80000, 0x002F0000, 0x0026A010},
    {"vendor", 0xFFF70000, 0x00010000, 0x00010000},
    {"tavocfg", 0xFFF80000, 0x00020000, 0x00020000},
    {"RedBoot Config", 0xFFFA0000, 0x00010000, 0x00010000},
    {"FIS Directory", 0xFFFF0000, 0x00010000, 0x00000800},
};

}  // namespace engine_test

#endif

#include "layouts.h"

#include <cstdio>

namespace flashsim {

namespace {

constexpr uint32_t kNorBlock = 0x10000;
constexpr uint32_t kDocUnit = 16384;
constexpr uint32_t kDocUnits = 967;

// Junior units: the default directory of their firmware, 2 MiB from
// 0xFFE00000, devices as the updater maps them.
const Partition kJunior[] = {
    {"mtd0", 0xFFF00000, 0x00040000, 0x0003A448, "RedBoot"},
    {"mtd1", 0xFFE00000, 0x000D0000, 0x000C5EDA, "zImage"},
    {"mtd2", 0xFFF40000, 0x000B0000, 0x000AEE2C, "rd.gz"},
    {"mtd3", 0xFFED0000, 0x00010000, 0x00010000, "vendor"},
    {"mtd4", 0xFFEE0000, 0x00010000, 0x00010000, "RedBoot Config"},
    {"mtd5", 0xFFFF0000, 0x00010000, 0x00000600, "FIS Directory"},
};

// Other units: 8 MiB from 0xFF800000. zImage lies lowest and the FIS
// directory highest (the updater derives the flash size from those two);
// zImage, rd.gz and AllLib.tgz lie back to back so that a rebalanced plan
// moves them inside their common span.
const Partition kOrdinary[] = {
    {"mtd0", 0xFFFB0000, 0x00040000, 0x0003A448, "RedBoot"},
    {"mtd1", 0xFF800000, 0x00180000, 0x0012C3E4, "zImage"},
    {"mtd2", 0xFF980000, 0x00300000, 0x002B1E70, "rd.gz"},
    {"mtd3", 0xFFC80000, 0x002F0000, 0x0026A010, "AllLib.tgz"},
    {"mtd4", 0xFFF70000, 0x00010000, 0x00010000, "vendor"},
    {"mtd5", 0xFFF80000, 0x00020000, 0x00020000, "tavocfg"},
    {"mtd6", 0xFFFA0000, 0x00010000, 0x00010000, "RedBoot Config"},
    {"mtd7", 0xFFFF0000, 0x00010000, 0x00000800, "FIS Directory"},
};

// Disk-on-chip units: sizes in 16 KiB units, laid back to back from 0.
struct DocPart {
  const char *name;
  uint32_t units, data_length;
};
const DocPart kDoc[] = {
    {"RedBoot", 16, 0x0003A448},       {"zImage", 96, 0x0012C3E4},       {"rd.gz", 192, 0x002B1E70},
    {"AllLib.tgz", 512, 0x0076A010},   {"vendor", 4, 0x00010000},        {"tavocfg", 8, 0x00020000},
    {"RedBoot Config", 4, 0x00010000}, {"FIS Directory", 4, 0x00010000},
};

}  // namespace

bool BuiltInLayout(const std::string &name, Layout *out) {
  Layout l;
  l.geometry.layout = name;
  if (name == "junior" || name == "ordinary") {
    bool junior = name == "junior";
    l.geometry.kind = Kind::kNor;
    l.geometry.base = junior ? 0xFFE00000 : 0xFF800000;
    l.geometry.size = junior ? 0x00200000 : 0x00800000;
    l.geometry.erase_size = kNorBlock;
    l.geometry.fis_device = junior ? "mtd5" : "mtd7";
    if (junior)
      l.partitions.assign(std::begin(kJunior), std::end(kJunior));
    else
      l.partitions.assign(std::begin(kOrdinary), std::end(kOrdinary));
  } else if (name == "doc") {
    l.geometry.kind = Kind::kDoc;
    l.geometry.base = 0;
    l.geometry.size = kDocUnits * kDocUnit;
    l.geometry.erase_size = kDocUnit;
    uint32_t at = 0;
    int n = 0;
    for (const DocPart &d : kDoc) {
      l.partitions.push_back({"mtd" + std::to_string(n++), at, d.units * kDocUnit, d.data_length, d.name});
      at += d.units * kDocUnit;
    }
  } else {
    return false;
  }
  *out = std::move(l);
  return true;
}

std::string ImageRecords(const std::string &name, size_t length) {
  std::string out;
  out.reserve(length + 32);
  char rec[40];
  for (size_t off = 0; off < length; off += 32) {
    int n = std::snprintf(rec, sizeof rec, "flash:%.16s@%08zx", name.c_str(), off);
    std::string r(rec, static_cast<size_t>(n));
    r.resize(31, '.');
    r += '\n';
    out += r;
  }
  out.resize(length);
  return out;
}

}  // namespace flashsim

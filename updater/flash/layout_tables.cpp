// The two NOR-flash layouts and their device maps.
#include <strings.h>
#include <cstring>

#include "updater/layout.h"

extern "C" {

// The image file for each partition in the update directory; the RedBoot and rd.gz partitions take
// files with other names. The empty entry ends the table.
const PATCH_INFO gUPDTLayoutNormal[UPDT_MAX_PARTS] = {
    {"RedBoot", "RedBoot.msys"},
    {"zImage", "zImage"},
    {"rd.gz", "rd.bin"},
    {"AllLib.tgz", "AllLib.tgz"},
    {"vendor", "vendor"},
    {"tavocfg", "tavocfg"},
    {"RedBoot Config", "RedBoot Config"},
    {"FIS Directory", "FIS Directory"},
    {},
};

const PATCH_INFO gUPDTLayoutJunior[UPDT_MAX_PARTS] = {
    {"RedBoot", "RedBoot.msys"},
    {"zImage", "zImage"},
    {"rd.gz", "rd.bin"},
    {"vendor", "vendor"},
    {"RedBoot Config", "RedBoot Config"},
    {"FIS Directory", "FIS Directory"},
    {},
};

// The device of each partition; the device numbers follow the order of the layout table.
const PART_DEV_MAP gUPDTDevMapNormal[UPDT_MAX_PARTS] = {
    {"RedBoot", "/dev/mtd0"},        {"zImage", "/dev/mtd1"},        {"rd.gz", "/dev/mtd2"},
    {"AllLib.tgz", "/dev/mtd3"},     {"vendor", "/dev/mtd4"},        {"tavocfg", "/dev/mtd5"},
    {"RedBoot Config", "/dev/mtd6"}, {"FIS Directory", "/dev/mtd7"}, {},
};

const PART_DEV_MAP gUPDTDevMapJunior[UPDT_MAX_PARTS] = {
    {"RedBoot", "/dev/mtd0"},
    {"zImage", "/dev/mtd1"},
    {"rd.gz", "/dev/mtd2"},
    {"vendor", "/dev/mtd3"},
    {"RedBoot Config", "/dev/mtd4"},
    {"FIS Directory", "/dev/mtd5"},
    {},
};

// The active plan, its count, device map and FIS Directory device, all filled by UPDTLoadLayout.
PATCH_INFO gPatchInfo[UPDT_MAX_PARTS];
int gPartCount;
PART_DEV_MAP gPartDevMap[UPDT_MAX_PARTS];
char gszDevMtdPartition[16];

// A nonzero junior picks the six-partition tables. Whole arrays are copied, so entries past the
// count keep the tables' zeros.
void UPDTLoadLayout(int junior) {
  const PATCH_INFO *layout = junior ? gUPDTLayoutJunior : gUPDTLayoutNormal;
  const PART_DEV_MAP *map = junior ? gUPDTDevMapJunior : gUPDTDevMapNormal;
  std::memcpy(gPatchInfo, layout, sizeof gPatchInfo);
  std::memcpy(gPartDevMap, map, sizeof gPartDevMap);
  // Equals the number of named entries in the chosen table.
  gPartCount = junior ? 6 : 8;
  // The chosen map's FIS Directory device.
  std::strcpy(gszDevMtdPartition, junior ? "/dev/mtd5" : "/dev/mtd7");
}

// Matches without regard to case; a null name gives 0.
int UPDTIsFixedPartition(const char *part) {
  static const char *const kFixed[] = {"tavocfg", "vendor", "RedBoot Config", "FIS Directory"};
  if (part == nullptr) return 0;
  for (const char *name : kFixed)
    if (strcasecmp(part, name) == 0) return 1;
  return 0;
}

}  // extern "C"

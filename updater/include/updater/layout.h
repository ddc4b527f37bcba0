// The unit's flash layout: partitions the updater may rewrite, their package
// files and their MTD devices.
#ifndef UPDATER_LAYOUT_H
#define UPDATER_LAYOUT_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// One planned partition update.
typedef struct {
  const char *part;  // partition name as in the FIS directory
  const char *file;  // package file, relative to the package directory
  uint32_t start;    // flash address where the partition begins
  uint32_t datalen;  // bytes to write
  uint32_t size;     // partition size in bytes
  int balance;       // spare erase blocks (negative: the data does not fit)
  int ndelta;        // size change in erase blocks decided by rebalancing
  int fneedupdate;   // 1 when the partition must be (re)written
} PATCH_INFO;

typedef struct {
  const char *part;    // partition name
  const char *device;  // MTD device path
} PART_DEV_MAP;

#define UPDT_MAX_PARTS 9

// Layout tables, each ended by an all-zero record / empty pair.
extern const PATCH_INFO gUPDTLayoutNormal[UPDT_MAX_PARTS];
extern const PATCH_INFO gUPDTLayoutJunior[UPDT_MAX_PARTS];
extern const PART_DEV_MAP gUPDTDevMapNormal[UPDT_MAX_PARTS];
extern const PART_DEV_MAP gUPDTDevMapJunior[UPDT_MAX_PARTS];

// The layout of this unit, loaded by UPDTLoadLayout.
extern PATCH_INFO gPatchInfo[UPDT_MAX_PARTS];
extern int gPartCount;
extern PART_DEV_MAP gPartDevMap[UPDT_MAX_PARTS];
extern char gszDevMtdPartition[16];

// Loads the tables of the unit's kind into gPatchInfo, gPartDevMap,
// gPartCount and gszDevMtdPartition ("/dev/mtd5" junior, else "/dev/mtd7").
void UPDTLoadLayout(int junior);

// 1 for the partitions that are never resized, moved or used as donors.
int UPDTIsFixedPartition(const char *part);

#ifdef __cplusplus
}
#endif

#endif

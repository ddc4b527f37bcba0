// Finding a partition's device and its FIS directory entry by name.
#include <strings.h>

#include "updater/engine.h"
#include "updater/fis.h"
#include "updater/layout.h"
#include "updater/log.h"

extern "C" {

const char *SzUPDTGetDeviceByName(const char *part) {
  static const char kFn[] = "SzUPDTGetDeviceByName";
  if (part == nullptr) {
    UPDT_LOG("%s(%d): parameter error", kFn, __LINE__);
    return nullptr;
  }
  // The scan ends at the first entry with a null part or after UPDT_MAX_PARTS entries. Among
  // entries that differ only in letter case, the earliest one wins.
  for (int i = 0; i < UPDT_MAX_PARTS && gPartDevMap[i].part != nullptr; ++i)
    if (strcasecmp(gPartDevMap[i].part, part) == 0) return gPartDevMap[i].device;
  UPDT_LOG("%s(%d): unknown partition name [%s]", kFn, __LINE__, part);
  return nullptr;
}

int GetIdxByName(const char *part, const unsigned char *fis, int count) {
  static const char kFn[] = "GetIdxByName";
  if (part == nullptr || fis == nullptr) {
    UPDT_LOG("%s(%d): parameter error", kFn, __LINE__);
    return -1;
  }
  // Adds the null checks and the log line to FindFisEntry's silent search. An absent name and a
  // null argument both give -1.
  int i = updt::FindFisEntry(fis, count, part);
  if (i >= 0) return i;
  UPDT_LOG("%s(%d): unknown partition name [%s]", kFn, __LINE__, part);
  return -1;
}

}  // extern "C"

namespace updt {

int FindFisEntry(const unsigned char *fis, int count, const char *part) {
  // A count of zero or less returns -1 without reading fis. Each entry's name is copied into a
  // FIS_NAME_SIZE buffer before the case-insensitive compare.
  for (int i = 0; i < count; ++i) {
    char name[FIS_NAME_SIZE];
    UPDTFisName(FisEntry(fis, i), name);
    if (strcasecmp(name, part) == 0) return i;
  }
  return -1;
}

}  // namespace updt

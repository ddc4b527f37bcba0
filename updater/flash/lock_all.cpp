// Locking and unlocking the rewritable partitions of the unit's device map.
#include <strings.h>

#include "updater/engine.h"
#include "updater/layout.h"
#include "updater/log.h"
#include "updater/mtd.h"

namespace {

// The partitions the boot loader keeps to itself are left as they are.
bool Kept(const char *part) {
  return strcasecmp(part, "RedBoot Config") == 0 || strcasecmp(part, "FIS Directory") == 0;
}

}  // namespace

extern "C" {

int UPDTLockAll(int mode) {
  for (int i = 0; i < UPDT_MAX_PARTS && gPartDevMap[i].part != nullptr; ++i) {
    const PART_DEV_MAP &m = gPartDevMap[i];
    if (Kept(m.part)) continue;
    if (mode == 1) {
      if (TAVOMTDLockPartition(m.device) != 0) {
        UPDT_LOG("%s: TAVOMTDLockPartition(%s) fail", "UPDTLockAll", m.device);
        return -1;
      }
    } else if (TAVOMTDUnlockPartition(m.device) != 0) {
      UPDT_LOG("%s: TAVOMTDUnlockPartition(%s) fail", "UPDTLockAll", m.device);
      return -1;
    }
  }
  return 0;
}

int UPDTUnlockAllPartition(void) { return UPDTLockAll(0); }

int UPDTLockAllPartition(void) { return UPDTLockAll(1); }

}  // extern "C"

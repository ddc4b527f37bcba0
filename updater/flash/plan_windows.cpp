// Whether the windows of a plan may all be written: inside the flash and
// off one another, so that no image is ever written over another
// partition's blocks.
#include <cstdint>

#include "updater/engine.h"
#include "updater/log.h"

namespace updt {

bool WindowsOverlap(const PATCH_INFO &a, const PATCH_INFO &b) {
  const uint64_t a_end = uint64_t{a.start} + a.size, b_end = uint64_t{b.start} + b.size;
  return a.size != 0 && b.size != 0 && a.start < b_end && b.start < a_end;
}

bool PlanWindowsSound(const PATCH_INFO *plan, int count, const FlashExtent &flash, const char *fn) {
  for (int i = 0; i < count; ++i) {
    const PATCH_INFO &r = plan[i];
    if (flash.size != 0 &&
        (r.start < flash.base || uint64_t{r.start} + r.size > uint64_t{flash.base} + flash.size)) {
      UPDT_LOG("%s(%d): partition [%s] at 0x%08X size 0x%08X lies outside the flash", fn, __LINE__,
               r.part ? r.part : "(null)", r.start, r.size);
      return false;
    }
    for (int j = i + 1; j < count; ++j) {
      if (WindowsOverlap(r, plan[j])) {
        UPDT_LOG("%s(%d): partitions [%s] and [%s] overlap", fn, __LINE__, r.part ? r.part : "(null)",
                 plan[j].part ? plan[j].part : "(null)");
        return false;
      }
    }
  }
  return true;
}

}  // namespace updt

// Rebalancing a plan whose images no longer fit: erase blocks move from the
// non-fixed partitions with the most spare blocks, and the non-fixed
// partitions, taken in table order as lying back to back, move accordingly.
#include <vector>

#include "updater/engine.h"
#include "updater/layout.h"
#include "updater/log.h"

namespace {

constexpr char kFn[] = "ErrUPDTAdjustPartitionSize";

// The non-fixed record other than i with the largest balance (the earliest
// on a tie), or -1.
int Donor(const PATCH_INFO *plan, int count, int i) {
  int donor = -1;
  for (int j = 0; j < count; ++j) {
    if (j == i || UPDTIsFixedPartition(plan[j].part)) continue;
    if (donor < 0 || plan[j].balance > plan[donor].balance) donor = j;
  }
  return donor;
}

}  // namespace

extern "C" int ErrUPDTAdjustPartitionSize(PATCH_INFO *plan, int count) {
  if (plan == nullptr || count <= 0) {
    UPDT_LOG("%s(%d): parameter error", kFn, __LINE__);
    return -1;
  }
  for (int i = 0; i < count; ++i) {
    while (plan[i].balance < 0) {
      int donor = Donor(plan, count, i);
      if (donor < 0 || plan[donor].balance <= 0) {
        UPDT_LOG("%s(%d): negative balance", kFn, __LINE__);
        return -1;
      }
      --plan[donor].balance;
      --plan[donor].ndelta;
      ++plan[i].balance;
      ++plan[i].ndelta;
    }
  }

  std::vector<PATCH_INFO> moved;
  for (int i = 0; i < count && plan[i].part != nullptr; ++i) moved.push_back(plan[i]);
  const long long block = gEraseBlockSize;
  long long shift = 0;
  for (PATCH_INFO &r : moved) {
    if (UPDTIsFixedPartition(r.part)) continue;
    if (r.ndelta == 0 && shift == 0) continue;
    r.fneedupdate = 1;
    r.start = static_cast<uint32_t>(r.start + shift * block);
    r.size = static_cast<uint32_t>(r.size + r.ndelta * block);
    shift += r.ndelta;
  }
  // A partition moved or resized must stay inside the flash and off every
  // other partition: the placement would otherwise let an image be written
  // over another partition's blocks.
  if (!updt::PlanWindowsSound(moved.data(), static_cast<int>(moved.size()), updt::gFlashExtent, kFn))
    return -1;
  for (size_t i = 0; i < moved.size(); ++i) plan[i] = moved[i];
  return 0;
}

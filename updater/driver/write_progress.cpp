// Progress of the write phase, shared by the copy, the verify and the patch.
#include "updater/engine.h"
#include "updater/status.h"

extern "C" {
uint64_t gTotalBytes;
uint64_t gDoneBytes;
}

namespace updt {

void ReportWriteProgress() {
  uint64_t share = gTotalBytes == 0 ? 0 : gDoneBytes * 40 / gTotalBytes;
  // A file that grew since the plan cannot push the bar past its end.
  if (share > 40) share = 40;
  (void)UPDTSetProgress('P', 60 + static_cast<int>(share));
}

}  // namespace updt

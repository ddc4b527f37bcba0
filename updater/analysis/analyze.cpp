// Analysis entry: tells a small patch from a whole-system package.
#include <string>

#include "updater/analysis.h"
#include "updater/log.h"
#include "updater/operations.h"
#include "updater/result.h"
#include "updater/state.h"

namespace {

std::string PackageFile(const char *name) { return std::string(gszUpdateDir) + "/" + name; }

}  // namespace

extern "C" {

// Returns UPDT_ERR_READ_VER without checking anything, so every small-patch package ends with that
// result.
int ErrUPDTIAnalyze_SmallPatch(void) { return UPDT_ERR_READ_VER; }

int ErrUPDTIAnalyze(void) {
  // Without a usable UPDATELIST the package is analysed as a whole system; a UPDATELIST without a
  // DEPENDENCY is refused with UPDT_ERR_PATCH.
  if (!updt::IsPackageFilePresent(PackageFile("UPDATELIST"))) return ErrUPDTIAnalyze_WholeSystem();
  if (!updt::IsPackageFilePresent(PackageFile("DEPENDENCY"))) {
    UPDT_LOG("%s(%d)", "ErrUPDTIAnalyze", __LINE__);
    return UPDT_ERR_PATCH;
  }
  return ErrUPDTIAnalyze_SmallPatch();
}

}  // extern "C"

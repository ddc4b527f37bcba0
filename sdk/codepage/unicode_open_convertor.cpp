// The process's converter of each code-page index, opened on first use.
//
// The "tavo_" converters live in an ICU data package embedded in the library
// (built by sdk/codepages from the mapping tables of the code pages). It is
// handed to ICU once, before the first converter is opened; from then on ICU
// finds them by name like its own.
#include <unicode/ucnv.h>
#include <unicode/udata.h>

#include <array>

#include "tavo/codepage_table.h"
#include "tavosdk/codepage.h"

#define TAVO_MODULE "unicode_open_convertor"
#include "tavo/error.h"

// The embedded package (sdk/codepages/codepage_data.cpp); sdk/codepages
// defines TAVO_CODEPAGE_PACKAGE_EMBEDDED when it builds the package. Without
// it the "tavo_" converters fail to open.
#ifdef TAVO_CODEPAGE_PACKAGE_EMBEDDED
extern "C" __attribute__((visibility("hidden"))) const char tavo_codepage_package[];
#endif

namespace {

// Converters by index; process-wide, never closed (single-threaded users).
std::array<UConverter *, CODEPAGE_INDEX_COUNT> g_converters{};
bool g_package_added = false;

void AddPackage() {
  if (g_package_added) return;
  g_package_added = true;
#ifdef TAVO_CODEPAGE_PACKAGE_EMBEDDED
  UErrorCode ec = U_ZERO_ERROR;
  udata_setCommonData(tavo_codepage_package, &ec);  // a failure shows when opening
#endif
}

}  // namespace

extern "C" {

UConverter *TLIBUnicodeOpenConvertor(int index) {
  if (index < 0 || index >= CODEPAGE_INDEX_COUNT) {
    TAVO_ERR(ERR_BAD_PARAMETER);
    return nullptr;
  }
  UConverter *&slot = g_converters[static_cast<std::size_t>(index)];
  if (slot != nullptr) return slot;
  AddPackage();
  UErrorCode ec = U_ZERO_ERROR;
  UConverter *cnv = ucnv_open(tavo::kCodePages[static_cast<std::size_t>(index)].converter, &ec);
  if (U_FAILURE(ec) || cnv == nullptr) {
    if (cnv != nullptr) ucnv_close(cnv);
    TAVO_ERR(ERR_OPEN_FAILED);
    return nullptr;
  }
  slot = cnv;
  return cnv;
}

}  // extern "C"

#include "not_available.h"
#include "updater/operations.h"
#include "updater/result.h"

// Refusing every package is the only safe answer without the analysis.
extern "C" int ErrUPDTIAnalyze(void) { return updt::NotAvailable("ErrUPDTIAnalyze", UPDT_ERR_UNKNOWN); }

// Records a failure in the error state with this source file's module name.
//
// Each source file of the library defines TAVO_MODULE (its module name, a
// string literal) before including this header and reports every failure
// through TAVO_ERR, so that the module and the line are always recorded.
#ifndef TAVO_INTERNAL_ERROR_H
#define TAVO_INTERNAL_ERROR_H

#include "tavosdk/base.h"

#define TAVO_ERR(code) TLIBErrSet((code), TAVO_MODULE, __LINE__)

#endif

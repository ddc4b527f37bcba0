// Growing a caller's work buffer to a needed size.
#include <cerrno>
#include <cstdlib>

#include "tavo/syslog.h"
#include "tavosdk/szlist.h"

#define TAVO_MODULE "bsd_check_and_realloc"
#include "tavo/error.h"

// *palloc holds the usable size of *pdata. A null buffer is allocated zeroed, a smaller one is
// grown, and a large enough one is left alone. On failure *palloc is unchanged.
extern "C" int TAVOCheckAndRealloc(void **pdata, int *palloc, int need) {
  if (pdata == nullptr || palloc == nullptr || need <= 0 || (*pdata != nullptr && *palloc <= 0)) {
    TAVO_ERR(ERR_BAD_PARAMETER);
    return -1;
  }
  if (*pdata == nullptr) {
    *pdata = std::calloc(1, static_cast<size_t>(need));
    if (*pdata == nullptr) {
      // errno is kept across TAVO_ERR so that %m logs the allocation's error.
      int err = errno;
      TAVO_ERR(ERR_OUT_OF_MEMORY);
      errno = err;
      tavo::SysLog(LOG_ERR, "%s:%d NULL == *ppData, NULL == malloc(%d). errno=%d/%m", TAVO_MODULE, __LINE__,
                   need, err);
      return -1;
    }
  } else if (*palloc < need) {
    *pdata = TLIBReallocf(*pdata, static_cast<size_t>(need));
    if (*pdata == nullptr) {
      int err = errno;
      TAVO_ERR(ERR_OUT_OF_MEMORY);
      errno = err;
      tavo::SysLog(LOG_ERR, "%s:%d NULL != *ppData, cbNeed=[%d] > *pcbAlloc=[%d]. errno=%d/%m", TAVO_MODULE,
                   __LINE__, need, *palloc, err);
      return -1;
    }
  } else {
    return 0;  // large enough already
  }
  *palloc = need;
  return 0;
}

// Copying the bytes of a key/data descriptor into a caller's buffer.
#include <climits>
#include <cstdlib>
#include <cstring>

#include "tavo/bdb_handle.h"

#define TAVO_MODULE "bdb_dbt_copyout"
#include "tavo/error.h"

extern "C" int TAVOBDbDbtCopyout(const DBT *dbt, void **pbuf, uint32_t *pcap) {
  if (dbt == nullptr || pbuf == nullptr || pcap == nullptr || (*pbuf != nullptr && *pcap == 0) ||
      dbt->size > static_cast<size_t>(INT_MAX) || (dbt->size > 0 && dbt->data == nullptr)) {
    TAVO_ERR(ERR_BAD_PARAMETER);
    return -1;
  }
  if (dbt->size == 0) {
    std::free(*pbuf);
    *pbuf = nullptr;
    *pcap = 0;
    return 0;
  }
  const int need = static_cast<int>(dbt->size);
  if (*pbuf == nullptr || *pcap < dbt->size) {
    // A new block, so that a failure leaves the caller's block as it was.
    void *fresh = nullptr;
    int alloc = 0;
    if (TAVOCheckAndRealloc(&fresh, &alloc, need) != 0) {
      tavo::SysLog(LOG_ERR, "%s:%d TAVOCheckAndRealloc failed. tavoerr=0x%04X", TAVO_MODULE, __LINE__,
                   static_cast<unsigned>(TLIBErrGet()));
      return -1;
    }
    std::free(*pbuf);
    *pbuf = fresh;
  }
  std::memcpy(*pbuf, dbt->data, dbt->size);
  *pcap = static_cast<uint32_t>(dbt->size);
  return 0;
}

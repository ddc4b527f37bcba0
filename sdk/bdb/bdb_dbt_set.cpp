// Pointing a key/data descriptor at the caller's bytes.
#include "tavo/bdb_handle.h"

#define TAVO_MODULE "bdb_dbt_set"
#include "tavo/error.h"

extern "C" int TAVOBDbDbtSet(DBT *dbt, const void *data, uint32_t len) {
  if (dbt == nullptr) {
    TAVO_ERR(ERR_BAD_PARAMETER);
    return -1;
  }
  // The library takes the bytes as read-only input (get, del, put's key).
  dbt->data = const_cast<void *>(data);
  dbt->size = len;
  return 0;
}

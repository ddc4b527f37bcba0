// Fetching the (first) record under a key into the caller's buffer.
#include <cerrno>

#include "tavo/bdb_handle.h"

#define TAVO_MODULE "bdb_get"
#include "tavo/error.h"

extern "C" int TAVOBDbGet(TAVOBDB *db, const void *key, uint32_t key_len, void **pbuf, uint32_t *pcap) {
  if (db == nullptr || !db->db || key == nullptr || key_len == 0 || pbuf == nullptr || pcap == nullptr) {
    TAVO_ERR(ERR_BAD_PARAMETER);
    return -1;
  }
  DBT k;
  // The library points v at its own bytes on success, and they are copied out at once.
  DBT v{};
  if (TAVOBDbDbtSet(&k, key, key_len) != 0) return -1;
  DB *raw = db->db.get();
  switch (raw->get(raw, &k, &v, 0)) {
    case RET_SUCCESS:
      // The copy reuses *pbuf when *pcap is large enough, otherwise swaps in a fresh block; a
      // zero-length value frees *pbuf.
      return TAVOBDbDbtCopyout(&v, pbuf, pcap);
    case RET_SPECIAL:
      TAVO_ERR(ERR_NOT_FOUND);
      return -1;
    default:
      TAVO_DB_FAILED(tavo::DbCall::kGet, errno);
      return -1;
  }
}

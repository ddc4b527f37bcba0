// Storing one record; a bookkeeping record ('#' key) replaces all of its
// kind, also in a file that keeps duplicate keys.
#include <cerrno>

#include "tavo/bdb_handle.h"

#define TAVO_MODULE "bdb_set"
#include "tavo/error.h"

extern "C" int TAVOBDbSet(TAVOBDB *db, const void *key, uint32_t key_len, const void *value,
                          uint32_t value_len) {
  if (db == nullptr || !db->db || key == nullptr || key_len == 0 || value == nullptr || value_len == 0) {
    TAVO_ERR(ERR_BAD_PARAMETER);
    return -1;
  }
  if (db->read_only) {
    TAVO_DB_FAILED(tavo::DbCall::kPut, EACCES);
    return -1;
  }
  DBT k;
  DBT v;
  if (TAVOBDbDbtSet(&k, key, key_len) != 0 || TAVOBDbDbtSet(&v, value, value_len) != 0) return -1;
  DB *raw = db->db.get();
  if (static_cast<const char *>(key)[0] == '#' && raw->del(raw, &k, 0) < 0) {
    TAVO_DB_FAILED(tavo::DbCall::kDel, errno);
    return -1;
  }
  if (raw->put(raw, &k, &v, 0) != 0) {
    TAVO_DB_FAILED(tavo::DbCall::kPut, errno);
    return -1;
  }
  return 0;
}

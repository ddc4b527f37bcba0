// Recording when domain accounts were last loaded into a record file.
#include <ctime>

#include "tavo/bdb_handle.h"

#define TAVO_MODULE "bdb_domain_expire_time_set"
#include "tavo/error.h"

extern "C" int TAVOBDbDomainExpireTimeSet(TAVOBDB *db) {
  if (db == nullptr) {
    TAVO_ERR(ERR_BAD_PARAMETER);
    return -1;
  }
  return tavo::WriteIntRecord(db, tavo::kExpireTimeKey, static_cast<int32_t>(std::time(nullptr)));
}

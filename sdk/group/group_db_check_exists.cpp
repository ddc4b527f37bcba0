// Whether a group exists in an open group database, and its stored name.
#define TAVO_MODULE "group_db_check_exists"
#include "tavo/error.h"

#include <cstring>
#include <string>

#include "tavo/group_db.h"

extern "C" int TAVOGroupDBCheckExists(TAVOGROUPDB *db, const char *upper_name, int len, char *out,
                                      int out_size) {
  if (db == nullptr || db->pGRPName == nullptr || upper_name == nullptr || len <= 0 ||
      (out != nullptr && out_size <= 0)) {
    TAVO_ERR(ERR_BAD_PARAMETER);
    return 0;
  }
  // The name is the first len bytes (a terminator counted in len ends it).
  const std::string name(upper_name, strnlen(upper_name, static_cast<std::size_t>(len)));
  std::string line;
  if (tavo::GetRecord(db->pGRPName, name, line) < 0) {
    if (TLIBErrGet() == ERR_NOT_FOUND) TAVO_ERR(ERR_GROUP_NOT_FOUND);
    return 0;
  }
  if (out == nullptr) return 1;
  const std::size_t colon = line.find(':');
  if (colon == std::string::npos) {
    TAVO_ERR(ERR_BAD_FORMAT);
    return 0;
  }
  if (colon >= static_cast<std::size_t>(out_size)) {
    TAVO_ERR(ERR_BUFFER_TOO_SMALL);
    return 0;
  }
  std::memcpy(out, line.data(), colon);
  out[colon] = '\0';
  return 1;
}

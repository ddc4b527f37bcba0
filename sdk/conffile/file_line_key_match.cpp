// Whether one line of a key/value file carries a given key.
#include <cstring>
#include <new>
#include <string>

#include "tavo/kv_line.h"
#include "tavosdk/conffile.h"

#define TAVO_MODULE "file_line_key_match"
#include "tavo/error.h"

// Returns 1 only when the line carries the key; a null key, a null line and a failed allocation
// all give 0, like a plain mismatch.
extern "C" int TLIBFileLineKeyMatch(const char *line, const char *key) {
  if (key == nullptr) {
    TAVO_ERR(ERR_BAD_PARAMETER);
    return 0;
  }
  if (line == nullptr) return 0;
  try {
    // work and fields are scratch storage that KvLineHasKey fills while parsing.
    std::string work;
    tavo::KvFields fields;
    return tavo::KvLineHasKey(line, key, work, &fields) ? 1 : 0;
  } catch (const std::bad_alloc &) {
    TAVO_ERR(ERR_OUT_OF_MEMORY);
    return 0;
  }
}

// Whether a share exists under an upper-cased key, and its name as stored.
#define TAVO_MODULE "share_db_check_exists"
#include "tavo/error.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "tavo/owners.h"
#include "tavo/share_db.h"

namespace {

// Looks up the key as len bytes plus a terminating NUL, which is stored as part of the key, so
// callers must upper-case the key first. Returns 1 when the share is found, 0 when it is missing,
// unreadable or its name will not fit, and -1 when the read itself fails.
int CheckExists(TAVOSHAREDB *db, const char *upper_key, int len, char *out, int out_size) {
  const std::string key(upper_key, static_cast<std::size_t>(len));
  void *buf = nullptr;
  uint32_t cap = 0;
  if (TAVOBDbGet(db, key.c_str(), static_cast<uint32_t>(key.size() + 1), &buf, &cap) < 0) {
    // Only a not-found lookup counts as a plain 0 answer; every other read failure is passed up as
    // -1.
    if (TLIBErrGet() != ERR_NOT_FOUND) return -1;
    TAVO_ERR(ERR_SHARE_NOT_FOUND);
    return 0;
  }
  const tavo::MallocPtr<void> value = tavo::OwnMalloc(buf);
  // With no out buffer only existence is reported, and the record is never unpacked, so a corrupt
  // record still gives 1.
  if (out == nullptr) return 1;
  // Emptied first, so every 0 return below leaves out as an empty string.
  out[0] = '\0';
  TAVOSHARE *share = nullptr;
  if (TAVOShareDBUnPack(value.get(), cap, &share) < 0) {
    // A failed unpack may still have set share; freeing it covers that case, and freeing null does
    // nothing.
    std::free(share);
    TAVO_ERR(ERR_BAD_FORMAT);
    return 0;
  }
  const tavo::SharePtr owned(share);
  const std::size_t name_len = std::strlen(share->szName);
  // The name and its NUL must both fit: an out_size of 8 takes names of up to 7 bytes.
  if (name_len >= static_cast<std::size_t>(out_size)) {
    TAVO_ERR(ERR_BUFFER_TOO_SMALL);
    return 0;
  }
  std::memcpy(out, share->szName, name_len + 1);
  return 1;
}

}  // namespace

extern "C" int TAVOShareDBCheckExists(TAVOSHAREDB *db, const char *upper_key, int len, char *out,
                                      int out_size) {
  if (db == nullptr || upper_key == nullptr || len < 1 || (out != nullptr && out_size < 1)) {
    TAVO_ERR(ERR_BAD_PARAMETER);
    return -1;
  }
  try {
    return CheckExists(db, upper_key, len, out, out_size);
  } catch (const std::bad_alloc &) {
    TAVO_ERR(ERR_OUT_OF_MEMORY);
    return -1;
  }
}

// A share's type as its "guest ok" and "writeable" values.
#define TAVO_MODULE "share_fType_set_to_conf"
#include "tavo/error.h"

#include <cstdio>

#include "tavosdk/share.h"

extern "C" int ShareFTypeSetToConf(int type, char *guest_ok, int guest_ok_size, char *writeable,
                                   int writeable_size) {
  // Four bytes hold "yes" and its NUL, so both buffers can always take the result.
  if (type <= 0 || guest_ok == nullptr || writeable == nullptr || guest_ok_size < 4 || writeable_size < 4) {
    TAVO_ERR(ERR_BAD_PARAMETER);
    return -1;
  }
  const char *guest = nullptr;
  const char *write = nullptr;
  // The bits are tested in this order, so NO_ACCESS wins when several are set. A type with both
  // READ_WRITE and READ_ONLY set becomes yes/yes, and a positive type with none of the three bits
  // fails with ERR_BAD_SHARE_TYPE.
  if ((type & TAVO_SHARE_NO_ACCESS) != 0) {
    guest = "no";
    write = "no";
  } else if ((type & TAVO_SHARE_READ_WRITE) != 0) {
    guest = "yes";
    write = "yes";
  } else if ((type & TAVO_SHARE_READ_ONLY) != 0) {
    guest = "yes";
    write = "no";
  } else {
    TAVO_ERR(ERR_BAD_SHARE_TYPE);
    return -1;
  }
  std::snprintf(guest_ok, static_cast<std::size_t>(guest_ok_size), "%s", guest);
  std::snprintf(writeable, static_cast<std::size_t>(writeable_size), "%s", write);
  return 0;
}

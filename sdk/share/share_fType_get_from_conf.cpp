// A share's type from its "guest ok" and "writeable" values.
#define TAVO_MODULE "share_fType_get_from_conf"
#include "tavo/error.h"

#include <cstring>

#include "tavosdk/share.h"

// yes/yes gives READ_WRITE, yes/no gives READ_ONLY, and no/no gives NO_ACCESS. no/yes, or any
// other spelling, fails with ERR_FAILED, and the comparison is case-sensitive, so "Yes" is
// refused.
extern "C" int TAVOShareFTypeGetFromConf(const char *guest_ok, const char *writeable) {
  if (guest_ok == nullptr || writeable == nullptr) {
    TAVO_ERR(ERR_BAD_PARAMETER);
    return -1;
  }
  const bool guest = std::strcmp(guest_ok, "yes") == 0;
  const bool write = std::strcmp(writeable, "yes") == 0;
  if (guest && write) return TAVO_SHARE_READ_WRITE;
  if (guest && std::strcmp(writeable, "no") == 0) return TAVO_SHARE_READ_ONLY;
  if (std::strcmp(guest_ok, "no") == 0 && std::strcmp(writeable, "no") == 0) return TAVO_SHARE_NO_ACCESS;
  TAVO_ERR(ERR_FAILED);
  return -1;
}

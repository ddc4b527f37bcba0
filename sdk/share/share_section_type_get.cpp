// Whether a section of smb.conf is one of the reserved sections or a share.
#define TAVO_MODULE "share_section_type_get"
#include "tavo/error.h"

#include <strings.h>

#include <initializer_list>

#include "tavosdk/share.h"

extern "C" int TAVOShareSectionTypeGet(const char *name) {
  if (name == nullptr) {
    TAVO_ERR(ERR_BAD_PARAMETER);
    return -1;
  }
  for (const char *reserved : {"global", "homes", "home", "printers"}) {
    if (::strcasecmp(name, reserved) == 0) return TAVO_SECTION_RESERVED;
  }
  return TAVO_SECTION_SHARE;
}

// Boot medium: disk-on-chip or NOR flash.
#include <cstdint>

#include "platform/kernel_services.h"
#include "updater/driver.h"

extern "C" int UPDTIsMSys(void) {
  uint32_t word = 0;
  return TavoKernelBootMedium(&word) == 0 && (word & 1u) != 0 ? 1 : 0;
}

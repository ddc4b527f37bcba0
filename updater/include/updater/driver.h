// The updater's main flow.
#ifndef UPDATER_DRIVER_H
#define UPDATER_DRIVER_H

#include "tavosdk/base.h"

#ifdef __cplusplus
extern "C" {
#endif

// Runs one update as "updater [-h][-g][-r][-v vol]" and returns the exit status:
// the result code, 0 after -h, or -1 for an invalid option.
TAVO_MUST_CHECK int UPDTMain(int argc, char **argv);

// 1 on junior hardware, else 0.
int UPDTIsJunior(void);
// 1 when the unit boots from a disk-on-chip, else 0.
int UPDTIsMSys(void);

#ifdef __cplusplus
}
#endif

#endif

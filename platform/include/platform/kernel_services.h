// The appliance kernel's own services, behind one seam.
//
// This is the only place that issues the appliance's system calls (401 boot
// medium, 405 flash driver transfer buffer) and its flash drivers' request
// codes. A build for the appliance issues them raw; a host build never
// issues system calls 401 or 405 and takes their answers from the simulated
// unit (see tools/README.md). Everything above this seam is identical in both
// builds.
#ifndef PLATFORM_KERNEL_SERVICES_H
#define PLATFORM_KERNEL_SERVICES_H

#include <linux/ioctl.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Argument of the partition placement request: start and size in bytes.
typedef struct {
  uint32_t start;
  uint32_t size;
} TAVO_PART_PLACE;

// FIS entry request: name[16], flash_base, size, data_length.
typedef struct {
  char name[16];
  uint32_t flash_base;
  uint32_t size;
  uint32_t data_length;
} FIS_MODIFY;

// The appliance's request codes, formed with the kernel's macros so that they
// equal its codes (0x80084D16, 0x801C4D17, 0x80044D18, 0x80044D19,
// 0x40044D1A) when built for its PowerPC processor.
#define TAVO_APPLIANCE_MTD_SET_PART_PLACE _IOW('M', 22, TAVO_PART_PLACE)
#define TAVO_APPLIANCE_MTD_MODIFY_FIS_ENTRY _IOW('M', 23, FIS_MODIFY)
#define TAVO_APPLIANCE_DOC_FORMAT _IOW('M', 24, uint32_t)
#define TAVO_APPLIANCE_DOC_PARTITION _IOW('M', 25, uint32_t)
#define TAVO_APPLIANCE_DOC_READ_SIZES _IOR('M', 26, uint32_t)

// The codes the product sends. On the appliance they are the codes above.
// On a host the flash simulator is reached through a user-space file system,
// which moves an ioctl's data by the size and direction its code carries:
// there the disk-on-chip format passes its unit count as a plain value (no
// data direction) and the two table requests carry their whole tables.
#define TAVO_MTD_SET_PART_PLACE TAVO_APPLIANCE_MTD_SET_PART_PLACE
#define TAVO_MTD_MODIFY_FIS_ENTRY TAVO_APPLIANCE_MTD_MODIFY_FIS_ENTRY
#ifdef TAVO_APPLIANCE
#define TAVO_DOC_FORMAT TAVO_APPLIANCE_DOC_FORMAT
#define TAVO_DOC_PARTITION TAVO_APPLIANCE_DOC_PARTITION
#define TAVO_DOC_READ_SIZES TAVO_APPLIANCE_DOC_READ_SIZES
#else
#define TAVO_DOC_FORMAT _IO('M', 24)
#define TAVO_DOC_PARTITION _IOW('M', 25, uint32_t[8])
#define TAVO_DOC_READ_SIZES _IOR('M', 26, uint32_t[16])
#endif

#define TAVO_SYS_BOOT_MEDIUM 401
#define TAVO_SYS_DRIVER_BUFFER 405

// System call 401: stores the boot-medium word in *word. Returns the call's
// result (0 on success; -1 with errno otherwise).
int TavoKernelBootMedium(uint32_t *word);

// System call 405: reserve (1) or release (0) the flash driver's transfer
// buffer. Returns 0, or -1 with errno (ENOSYS: the call does not exist).
int TavoKernelDriverBuffer(int reserve);

// Sends a flash driver request on an open device. Returns the ioctl result.
int TavoKernelRequest(int fd, unsigned long request, void *arg);

#ifdef __cplusplus
}
#endif

#endif

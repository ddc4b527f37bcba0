// The appliance's kernel: its own system calls and driver requests, raw.
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "platform/kernel_services.h"

extern "C" {

int TavoKernelBootMedium(uint32_t *word) { return static_cast<int>(syscall(TAVO_SYS_BOOT_MEDIUM, word)); }

int TavoKernelDriverBuffer(int reserve) { return static_cast<int>(syscall(TAVO_SYS_DRIVER_BUFFER, reserve)); }

int TavoKernelRequest(int fd, unsigned long request, void *arg) { return ioctl(fd, request, arg); }

}  // extern "C"

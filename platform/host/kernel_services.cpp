// Host stand-in for the appliance's kernel services.
//
// System calls 401 and 405 are never issued here. Their answers come from
// the simulated unit's "/sim/kernel.conf" (lines key=value):
//   boot_medium    = nor | doc | enosys         (default nor)
//   driver_buffer  = ok | enosys | <errno>      (reserving; default enosys)
//   driver_release = ok | enosys | <errno>      (releasing; default: as
//                                                 driver_buffer)
// Outside a unit (no such file) every call behaves as absent (ENOSYS). Each
// call is appended to "/sim/kernel.log" so tests can see what was asked.
// Driver requests go to the device as ordinary ioctls.
#include <sys/ioctl.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/kernel_services.h"

namespace {

const char kConf[] = "/sim/kernel.conf";
const char kLog[] = "/sim/kernel.log";

// Value of key in the unit's kernel configuration, or "" when absent.
std::string ConfValue(const char *key) {
  FILE *fp = std::fopen(kConf, "re");
  if (fp == nullptr) return "";
  std::string value;
  char line[256];
  size_t klen = std::strlen(key);
  while (std::fgets(line, sizeof line, fp) != nullptr) {
    if (std::strncmp(line, key, klen) != 0 || line[klen] != '=') continue;
    value = line + klen + 1;
    while (!value.empty() && (value.back() == '\n' || value.back() == '\r' || value.back() == ' '))
      value.pop_back();
  }
  std::fclose(fp);
  return value;
}

void Record(const char *what, int arg, int rc, int err) {
  FILE *fp = std::fopen(kLog, "ae");
  if (fp == nullptr) return;
  if (rc == 0)
    std::fprintf(fp, "%s %d -> 0\n", what, arg);
  else
    std::fprintf(fp, "%s %d -> -1 errno=%d\n", what, arg, err);
  std::fclose(fp);
}

// Turns a configured outcome into a return value and errno.
int Outcome(const std::string &v) {
  if (v == "ok") return 0;
  int err = ENOSYS;
  if (!v.empty() && v != "enosys") {
    char *end = nullptr;
    long n = std::strtol(v.c_str(), &end, 10);
    if (end != v.c_str() && n > 0) err = static_cast<int>(n);
  }
  errno = err;
  return -1;
}

}  // namespace

extern "C" {

int TavoKernelBootMedium(uint32_t *word) {
  std::string v = ConfValue("boot_medium");
  int rc;
  if (v == "enosys") {
    rc = Outcome(v);
  } else {
    *word = v == "doc" ? 1u : 0u;
    rc = 0;
  }
  int err = errno;
  Record("boot_medium", rc == 0 ? static_cast<int>(*word) : 0, rc, err);
  errno = err;
  return rc;
}

int TavoKernelDriverBuffer(int reserve) {
  std::string v = ConfValue(reserve ? "driver_buffer" : "driver_release");
  if (!reserve && v.empty()) v = ConfValue("driver_buffer");
  int rc = Outcome(v);
  int err = errno;
  Record("driver_buffer", reserve, rc, err);
  errno = err;
  return rc;
}

int TavoKernelRequest(int fd, unsigned long request, void *arg) { return ioctl(fd, request, arg); }

}  // extern "C"

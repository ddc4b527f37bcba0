// The dd lines of the disk-on-chip path and the read-back that proves what
// each one wrote.
#include <string>

#include "updater/engine.h"
#include "updater/execute.h"
#include "updater/log.h"
#include "updater/msys.h"

namespace updt {

std::string MSysDevice(int k) { return "/dev/mtd" + std::to_string(k); }

// Rounds up to whole units of UPDT_MSYS_UNIT_BYTES: zero bytes give 0 units, one unit plus one
// byte gives 2. The result is cut to 32 bits.
uint32_t MSysUnits(uint64_t bytes) {
  return static_cast<uint32_t>((bytes + UPDT_MSYS_UNIT_BYTES - 1) / UPDT_MSYS_UNIT_BYTES);
}

std::string MSysWriteCommand(const std::string &image, int k, uint32_t units) {
  // The dd block size is fixed at 16384 bytes, so any count added below is in blocks of that size.
  std::string cmd = "/bin/dd if=" + ShellQuote(image) + " of=" + ShellQuote(MSysDevice(k)) + " bs=16384";
  // With units at 0 no count is given, and dd copies the whole image.
  if (units != 0) cmd += " count=" + std::to_string(units);
  return cmd;
}

std::string MSysRestoreCommand(const std::string &package_dir, const std::string &entry, int k) {
  return MSysWriteCommand(package_dir + "/" + kBackupDirName + "/mtd_" + entry, k, 0);
}

bool MSysWriteAndCheck(const std::string &cmd, const std::string &image, int k, uint64_t bytes,
                       const char *fn) {
  // A non-zero status means the write is not read back and the call fails.
  if (RunCommand(cmd, kCommandBuffer, {fn, "refused"}) != 0) return false;
  const std::string device = MSysDevice(k);
  // The device is checked against the image over `bytes` bytes, so a caller passing fewer bytes
  // than it wrote checks only that prefix.
  if (DeviceHoldsFile(image, device.c_str(), bytes, fn)) return true;
  UPDT_LOG("%s(%d): %s does not hold what was written to it from [%s]", fn, __LINE__, device.c_str(),
           image.c_str());
  return false;
}

}  // namespace updt

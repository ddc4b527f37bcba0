// Helpers of the flash simulator's tests (run inside a fresh unit): a chip
// made with flashsim-image and served by flashsim on /dev/mtd*, and plain
// device calls that answer with errno instead of throwing, so that a test
// states what the device must answer.
#ifndef TESTS_TOOLS_FLASHSIM_SUPPORT_H
#define TESTS_TOOLS_FLASHSIM_SUPPORT_H

#include <cstdint>
#include <string>
#include <vector>

namespace flashsim_test {

inline constexpr char kState[] = "/sim/flash";

// A chip of kind ordinary, junior or doc in /sim/flash, served while the
// object lives (the simulator is stopped, devices unbound, in the
// destructor). Throws std::runtime_error when the tools fail.
class SimFlash {
 public:
  explicit SimFlash(const std::string &kind, bool strict = true);
  ~SimFlash();
  SimFlash(const SimFlash &) = delete;
  SimFlash &operator=(const SimFlash &) = delete;

  void Stop();
  void Start();
  // Replaces /sim/flash/faults.conf.
  static void SetFaults(const std::string &text);
  // Lines of /sim/flash/log.
  static std::vector<std::string> Log();
};

// Runs flashsim-image with the arguments; its standard output. Throws when
// it exits with another status than want_status.
std::string Image(const std::vector<std::string> &args, int want_status = 0);

struct Info {
  unsigned type = 0;
  uint32_t flags = 0, size = 0, erasesize = 0;
};

// Each returns 0 or the errno of the failing call.
int OpenDev(const std::string &dev, int flags, int *fd);  // "mtd1" -> /dev/mtd1
int GetInfo(const std::string &dev, Info *info);
int Erase(const std::string &dev, uint32_t start, uint32_t length, int open_flags = 2 /* O_RDWR */);
int Lock(const std::string &dev, bool lock);  // the whole partition
int Request(const std::string &dev, unsigned long code, void *arg);
// Writes data at off in one write call.
int WriteAt(const std::string &dev, uint64_t off, const std::string &data);
// Reads up to len bytes at off (one read call); errno or 0.
int ReadAt(const std::string &dev, uint64_t off, size_t len, std::string *out);
// The whole device, read in 4096-byte calls until end of file.
std::string ReadAll(const std::string &dev);

// Bytes [off, off + len) of the recognisable image of partition name.
std::string Records(const std::string &name, size_t off, size_t len);

struct DirEntry {
  std::string name;
  uint32_t flash_base = 0, mem_base = 0, size = 0, entry_point = 0, data_length = 0;
};
// The FIS directory as flashsim-image dir prints it.
std::vector<DirEntry> Directory();
const DirEntry *FindEntry(const std::vector<DirEntry> &dir, const std::string &name);

// "DEVICE START SIZE DATALEN NAME" lines of partitions.conf, comments left out.
std::vector<std::string> PartitionLines();

}  // namespace flashsim_test

#endif

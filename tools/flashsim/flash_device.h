// What the simulated flash does, independent of how it is reached: the
// semantics of the MTD devices (read, NOR programming, erase, lock, device
// information) and of the appliance driver requests (partition placement,
// FIS entry, disk-on-chip format/partition/sizes), with the faults of
// faults.conf applied and every operation logged. The FUSE front end
// (flashsim.cpp) only forwards the calls. Every change goes to the state
// files at once (chip.bin by pwrite, partitions.conf and locks replaced
// whole), so what the simulator leaves behind is always current.
//
// Results follow the kernel's convention: a count or 0 on success, a negated
// errno on failure.
#ifndef TOOLS_FLASHSIM_FLASH_DEVICE_H
#define TOOLS_FLASHSIM_FLASH_DEVICE_H

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "faults.h"
#include "flash_files.h"

namespace flashsim {

class FlashDevice {
 public:
  // Loads the state directory; null with *error when it is not usable.
  static std::unique_ptr<FlashDevice> Open(const StatePaths &paths, std::string *error);
  ~FlashDevice();
  FlashDevice(const FlashDevice &) = delete;
  FlashDevice &operator=(const FlashDevice &) = delete;

  // The devices, in partitions.conf order (fixed while the simulator runs).
  std::vector<std::string> Devices() const;
  bool HasDevice(const std::string &dev) const;
  // Bytes the device shows: its partition size, less under a short_read.
  uint64_t VisibleSize(const std::string &dev);

  int OpenDevice(const std::string &dev, int flags, pid_t pid);
  ssize_t Read(const std::string &dev, char *buf, size_t len, uint64_t off, pid_t pid);
  ssize_t Write(const std::string &dev, const char *buf, size_t len, uint64_t off, pid_t pid);
  // data: the request's argument record (in and out), data_size its size
  // from the request code; arg: the argument value itself (requests without
  // a record); writable: the device was opened for writing.
  int Ioctl(const std::string &dev, unsigned int cmd, void *data, size_t data_size, uintptr_t arg,
            bool writable, pid_t pid);
  // Writes the chip out to stable storage.
  void Sync();

 private:
  FlashDevice() = default;
  // One operation in progress: its faults and its log line.
  struct Op;

  Partition *Find(const std::string &dev);
  uint64_t ChipOffset(const Partition &p) const { return uint64_t{p.start} - geometry_.base; }
  int TryOf(const Partition &p) const;
  bool Matches(const Fault &f, const Partition &p) const;
  const Fault *FindFault(const Op &op, FaultType type, const Partition &p, int try_no) const;
  uint64_t ShortLimit(const Partition &p, const FaultSet &faults);

  // Chip access (offsets from the chip's first byte).
  bool ChipRead(uint64_t off, unsigned char *buf, size_t len);
  bool ChipWrite(uint64_t off, const unsigned char *buf, size_t len);
  void ApplyStuckBits(const FaultSet &faults, uint64_t off, unsigned char *buf, size_t len) const;
  // Erases blocks [first, first + count) of the chip to 0xFF.
  bool EraseBlocks(const FaultSet &faults, uint64_t first, uint64_t count);
  bool AnyLocked(uint64_t off, uint64_t len) const;

  int Erase(Op &op, Partition &p, uint32_t start, uint32_t length);
  int Lock(Op &op, Partition &p, uint32_t start, uint32_t length, bool lock);
  int Info(Op &op, Partition &p, void *data, size_t size);
  int Place(Op &op, Partition &p, const void *data, size_t size);
  int ModifyFis(Op &op, Partition &p, const void *data, size_t size);
  int DocFormat(Op &op, Partition &p, uint32_t units);
  int DocPartition(Op &op, Partition &p, const void *data, size_t size);
  int DocSizes(Op &op, Partition &p, void *data, size_t size);
  int Refused(Op &op, const char *request, const std::string &target, const Partition &p);
  // After a power cut: kills the writer and, with upto, its ancestors up
  // to the first one of that name. Returns what was killed, for the log.
  std::string PowerCut(pid_t writer, const std::string &upto);

  void Log(const Op &op, const std::string &result);
  // Ends an operation whose change was just written to the state files:
  // logs and returns 0, or EIO with error when saved is false.
  int Saved(const Op &op, bool saved, const std::string &error);
  bool SavePartitionsFile(std::string *error);
  bool SaveLocksFile(std::string *error);

  StatePaths paths_{""};
  Geometry geometry_;
  std::vector<Partition> parts_;
  std::vector<bool> locked_;  // per erase block
  int chip_fd_ = -1;
  int log_fd_ = -1;
  std::map<std::string, int> erases_;            // per partition name, since start
  std::map<std::string, uint64_t> cut_written_;  // per power_cut line: bytes counted
  std::set<std::string> cuts_fired_;             // power_cut lines that have fired
};

}  // namespace flashsim

#endif

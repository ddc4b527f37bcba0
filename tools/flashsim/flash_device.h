// What the simulated flash does, independent of how it is reached: the
// semantics of the MTD devices (read, NOR programming, erase, lock, device
// information) and of the appliance driver requests (partition placement,
// FIS entry, disk-on-chip format/partition/sizes), with the faults of
// faults.conf applied and every operation logged. The FUSE front end
// (flashsim.cpp) only forwards the calls. Every change goes to the state
// files at once (chip.bin by pwrite, partitions.conf, locks and counters
// replaced whole), so what the simulator leaves behind is always current.
//
// A power cut (faults.conf) may fall inside a write, an erase, the FIS entry
// request's directory rewrite or a disk-on-chip format or partition request:
// the operation leaves the chip as far as it went, its caller is killed, and
// the simulator serves on as the restarted unit, its NOR partition windows
// rebuilt from the FIS directory on the chip (as also at Open).
//
// Results follow the kernel's convention: a count or 0 on success, a negated
// errno on failure.
#ifndef TOOLS_FLASHSIM_FLASH_DEVICE_H
#define TOOLS_FLASHSIM_FLASH_DEVICE_H

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "faults.h"
#include "flash_files.h"

namespace flashsim {

class FlashDevice {
 public:
  // Loads the state directory and, on a NOR chip, takes the partition
  // windows from the FIS directory on the chip (RebuildWindows); null with
  // *error when it is not usable.
  static std::unique_ptr<FlashDevice> Open(const StatePaths &paths, std::string *error);
  ~FlashDevice();
  FlashDevice(const FlashDevice &) = delete;
  FlashDevice &operator=(const FlashDevice &) = delete;

  // The devices, in partitions.conf order (the set is fixed while the
  // simulator runs; their windows may change).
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
  // Erases blocks [first, first + count) of the chip to 0xFF. With cut_at
  // (a byte count into the erase, below count blocks): the blocks before it
  // are erased, the one it falls in is left with arbitrary bits, the rest
  // untouched. False when chip.bin cannot be read or written.
  bool EraseBlocks(const FaultSet &faults, uint64_t first, uint64_t count,
                   std::optional<uint64_t> cut_at = std::nullopt);
  bool AnyLocked(uint64_t off, uint64_t len) const;
  // Whether [start, start + size) is non-empty whole erase blocks of the chip.
  bool WholeBlocksOfChip(uint32_t start, uint32_t size) const;

  // Whether power_cut line f counts an operation of kind (a kCut... bit) on
  // partition p (for kCutFormat, p is the chip's first device).
  bool CutCounts(const Fault &f, unsigned kind, const Partition &p) const;
  // Counts an operation of kind on p that would do n bytes: returns how many
  // it does before the earliest power cut that falls within them (n when
  // none does) and sets *cut to that cut's line, else null. Every line that
  // counts the operation and the counters file grow by the bytes done; the
  // lines whose count is reached have fired (once per simulator run).
  uint64_t Count(const Op &op, unsigned kind, const Partition &p, uint64_t n, const Fault **cut);
  // Ends an operation stopped by cut: syncs, logs it with result and
  // "power_cut after N bytes (how)", kills its caller (PowerCut), logs what
  // was killed and rebuilds the windows as the restarted unit.
  void Strike(const Op &op, const Fault &cut, const std::string &result, const std::string &how);
  // NOR: reads the FIS directory on the chip (256-byte entries up to the
  // first starting with 0xFF, or the end of its device) and gives each other
  // device whose name has an entry with a sane window (WholeBlocksOfChip)
  // that window; partitions.conf is rewritten and each change logged when
  // any changed. False with *error when the chip or partitions.conf cannot
  // be read or written. Nothing on a disk-on-chip.
  bool RebuildWindows(const FaultSet &faults, std::string *error);

  int Erase(Op &op, Partition &p, uint32_t start, uint32_t length);
  int Lock(Op &op, Partition &p, uint32_t start, uint32_t length, bool lock);
  int Info(Op &op, Partition &p, void *data, size_t size);
  int Place(Op &op, Partition &p, const void *data, size_t size);
  int ModifyFis(Op &op, Partition &p, const void *data, size_t size);
  // The format and partition requests' clearing of the whole chip, counted
  // for the power cuts of kind format. False when the request ends there:
  // chip.bin failed (logged) or a cut fell before the end (struck, the
  // driver's table left as it was). *cut: a cut that fell at its very end
  // (the request then completes and ClearedThenCut strikes).
  bool ClearChip(const Op &op, const Partition &p, const Fault **cut);
  int ClearedThenCut(const Op &op, const Fault &cut);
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
  Counters counters_;                            // since the chip was made (the counters file)
};

}  // namespace flashsim

#endif

// The simulated flash's state files, shared by the simulator (flashsim) and
// the image tool (flashsim-image). All of them live in one state directory,
// normally the unit's /sim/flash:
//
//   flash.conf       geometry, written once when the chip is made
//   partitions.conf  one line per device; changed by the placement request
//                    (NOR) and by the format and partition requests (DOC)
//   locks            locked erase blocks of a NOR chip
//   chip.bin         the whole chip, byte for byte
//   faults.conf      faults chosen by a test (see faults.h)
//   log              one line per operation of the simulator
//   counters         bytes written, erased, rewritten in the directory and
//                    formatted since the chip was made
//
// Text formats are documented in README.md; numbers are written in hex.
#ifndef TOOLS_FLASHSIM_FLASH_FILES_H
#define TOOLS_FLASHSIM_FLASH_FILES_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace flashsim {

enum class Kind { kNor, kDoc };

// flash.conf
struct Geometry {
  Kind kind = Kind::kNor;
  std::string layout;       // ordinary, junior or doc: what the chip was made as
  uint32_t base = 0;        // flash address of the chip's first byte (0 on DOC)
  uint32_t size = 0;        // chip size in bytes
  uint32_t erase_size = 0;  // erase block (NOR) or flash unit (DOC) in bytes
  bool strict = true;       // refuse writes that would have to set a 0 bit
  std::string fis_device;   // device of the FIS directory ("" on DOC)
};

// One line of partitions.conf.
struct Partition {
  std::string device;        // "mtd0" ...
  uint32_t start = 0;        // flash address of the first byte
  uint32_t size = 0;         // bytes
  uint32_t data_length = 0;  // DOC: bytes written since the last format; NOR: 0
  std::string name;          // partition name, may contain spaces
};

// A locked range of a NOR chip, in flash addresses.
struct Range {
  uint32_t start = 0;
  uint32_t size = 0;
};

// The bytes counted per kind of operation since the chip was made, as a
// power cut counts them (see faults.h): write, erase, fis, format.
struct Counters {
  uint64_t write = 0, erase = 0, fis = 0, format = 0;
};

struct StatePaths {
  explicit StatePaths(std::string dir);
  std::string dir, flash_conf, partitions, locks, chip, faults, log, pid, mount, err, counters;
};

// Parses "0x1F", "31" (C syntax, up to 32 bits). False on anything else.
[[nodiscard]] bool ParseU32(const std::string &text, uint32_t *out);
std::string Hex32(uint32_t v);  // "0xFF800000"

// Each returns false and sets *error on a missing or malformed file.
[[nodiscard]] bool LoadGeometry(const std::string &path, Geometry *g, std::string *error);
[[nodiscard]] bool LoadPartitions(const std::string &path, std::vector<Partition> *parts, std::string *error);
[[nodiscard]] bool LoadLocks(const std::string &path, std::vector<Range> *locks, std::string *error);
// The counters file; a missing file holds zeros (a chip made before it was kept).
[[nodiscard]] bool LoadCounters(const std::string &path, Counters *c, std::string *error);
// "write=N erase=N fis=N format=N", decimal: the counters file's line.
std::string CountersLine(const Counters &c);

// Each replaces the file whole (temp file, fsync, rename); false with *error.
[[nodiscard]] bool SaveGeometry(const std::string &path, const Geometry &g, std::string *error);
[[nodiscard]] bool SavePartitions(const std::string &path, const std::vector<Partition> &parts,
                                  std::string *error);
[[nodiscard]] bool SaveLocks(const std::string &path, const std::vector<Range> &locks, std::string *error);
[[nodiscard]] bool SaveCounters(const std::string &path, const Counters &c, std::string *error);

// Writes text to path through "<path>.tmp", fsync and rename.
[[nodiscard]] bool ReplaceFile(const std::string &path, const std::string &text, std::string *error);

// The partition whose device or name is key (exact match), or null.
const Partition *FindPartition(const std::vector<Partition> &parts, const std::string &key);
Partition *FindPartition(std::vector<Partition> &parts, const std::string &key);

// The state directory: the given one, or /sim/flash inside a unit. Empty
// (with a message on stderr) outside a unit when none is given, so that the
// tools never touch the machine's own /sim.
std::string StateDirOrDefault(const std::string &given, const char *tool);

}  // namespace flashsim

#endif

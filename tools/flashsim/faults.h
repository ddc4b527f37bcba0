// Faults a test chooses for the simulated flash: faults.conf, read again at
// every operation so that a test can change it between runs. One fault per
// line, words separated by blanks, "double quotes" around names with
// spaces, '#' starts a comment:
//
//   erase_fail  PART TRY [ERRNO]        the erase numbered TRY fails
//   write_fail  PART TRY [ERRNO]        writes during try TRY fail
//   verify_fail PART TRY                reads during try TRY return corrupted data
//   stuck_bit   ADDR BIT VALUE          bit BIT (0-7) of the byte at flash address ADDR is stuck at VALUE
//   short_read  PART [BYTES]            the device ends after BYTES (default: at its FIS directory's 0xFF
//   entry) short_dir                           short_read on the FIS directory's device, at its 0xFF entry
//   refuse      REQUEST TARGET [ERRNO]  REQUEST (info lock unlock place fis format partition sizes) fails
//   no_open     PART [ERRNO]            the device cannot be opened
//   power_cut   BYTES [PART] [upto COMM] [on KINDS]
//                                       after BYTES counted over the operations of KINDS (write, erase,
//                                       fis, format or any, comma-separated; default write), the
//                                       operation stops there and its caller (and its ancestors up to
//                                       COMM) is killed
//
// PART is a partition name or a device ("mtd3"), or * for any. TRY is a
// number or *; the erases of a partition are numbered from 0 since the
// simulator started, and try k of a partition is the time from its erase k
// to the next one. TARGET of refuse fis is the FIS entry name. ERRNO is a
// name (EIO, EROFS ...) or a number. Details in README.md.
#ifndef TOOLS_FLASHSIM_FAULTS_H
#define TOOLS_FLASHSIM_FAULTS_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace flashsim {

enum class FaultType {
  kEraseFail,
  kWriteFail,
  kVerifyFail,
  kStuckBit,
  kShortRead,
  kRefuse,
  kNoOpen,
  kPowerCut
};

// The operations a power cut counts and may fall inside (a bit set).
constexpr unsigned kCutWrite = 1;   // bytes programmed by writes
constexpr unsigned kCutErase = 2;   // bytes erased by MEMERASE, whole blocks
constexpr unsigned kCutFis = 4;     // the FIS entry request's erase and program of the directory
constexpr unsigned kCutFormat = 8;  // chip bytes cleared by the disk-on-chip format and partition requests
constexpr unsigned kCutAny = kCutWrite | kCutErase | kCutFis | kCutFormat;

struct Fault {
  FaultType type = FaultType::kEraseFail;
  std::string target = "*";       // partition name or device, "*" = any; refuse fis: entry name
  bool fis_device = false;        // short_dir: the target is the FIS directory's device
  std::string request;            // refuse: which request
  std::optional<int> try_no;      // nullopt = any try
  int error = 0;                  // errno to answer with
  uint32_t addr = 0;              // stuck_bit
  int bit = 0, value = 0;         // stuck_bit
  std::optional<uint32_t> bytes;  // short_read: where the device ends; power_cut: bytes before the cut
  std::string upto;               // power_cut: kill the ancestors up to the one of this name
  unsigned kinds = kCutWrite;     // power_cut: the operations it counts (kCut... bits)
  std::string text;               // the line as written (a power cut's identity)
};

struct FaultSet {
  std::vector<Fault> faults;
  std::string error;  // first malformed line, "" when all are well formed
};

FaultSet ParseFaults(const std::string &text);
// Reads and parses the file; a missing file holds no faults.
FaultSet LoadFaults(const std::string &path);

// "EIO", "EROFS" ... or a decimal number; 0 when unknown.
int ErrnoFromName(const std::string &name);
// "EIO" ..., or the number in decimal.
std::string ErrnoName(int err);

}  // namespace flashsim

#endif

// The NOR flash engine: patch plan, image copy and verify, backup, patch,
// roll-back and partition locks. The driver's entry points
// (UPDTInitPatchInfo, UPDTBackupOldPartition, UPDTDoPatch, UPDTRollBack,
// RecoverFISDirTable_K53GPlus_V284) are declared in operations.h.
#ifndef UPDATER_ENGINE_H
#define UPDATER_ENGINE_H

#include "tavosdk/base.h"

#include <stdint.h>

#include "updater/layout.h"

#ifdef __cplusplus
extern "C" {
#endif

// Erase block size of the flash in bytes, taken from the "FIS Directory"
// device by UPDTInitPatchInfo.
extern uint32_t gEraseBlockSize;

// Progress of the write phase: twice the bytes to write (each is written and
// read back), and the bytes written plus verified so far. Set by
// UPDTDoPatch before each try; advanced by UPDTCopyFile and UPDTVerifyFile,
// which write the progress record (P, 60 + done x 40 / total) per chunk.
extern uint64_t gTotalBytes;
extern uint64_t gDoneBytes;

// Device path of a partition from gPartDevMap (letter case ignored), or null.
TAVO_MUST_CHECK const char *SzUPDTGetDeviceByName(const char *part);

// Index of the FIS entry named part (letter case ignored) among count raw
// entries, or -1.
TAVO_MUST_CHECK int GetIdxByName(const char *part, const unsigned char *fis, int count);

// 1 when any of the count plan records has a negative balance, else 0.
int UPDTNeedResize(const PATCH_INFO *plan, int count);

// Moves erase blocks from the non-fixed partitions with the most spare
// blocks to those whose image does not fit, then moves and resizes the
// non-fixed partitions that follow, marking them for writing. Returns 0, or
// -1 when no donor is left or when the resized partitions would overlap one
// another or leave the flash (the plan is then not moved).
TAVO_MUST_CHECK int ErrUPDTAdjustPartitionSize(PATCH_INFO *plan, int count);

// Copies src onto dst (opened write-only, neither created nor truncated) in
// chunk-byte pieces, to the end of src. A copied total other than expected
// is logged but still succeeds. Returns 0 or -1; a null path, expected 0 or
// chunk 0 gives -1 without a log line.
TAVO_MUST_CHECK int UPDTCopyFile(const char *src, const char *dst, uint64_t expected, int chunk);

// Compares file with the start of device, chunk bytes at a time; a mismatch
// is reported at the offset of its chunk. Returns 0 or -1, with the same
// argument rules as UPDTCopyFile.
TAVO_MUST_CHECK int UPDTVerifyFile(const char *file, const char *device, uint64_t expected, int chunk);

// Locks (mode 1) or unlocks (any other mode) every device of gPartDevMap
// except those of "RedBoot Config" and "FIS Directory". Stops at the first
// failure: -1; else 0.
TAVO_MUST_CHECK int UPDTLockAll(int mode);
TAVO_MUST_CHECK int UPDTUnlockAllPartition(void);  // UPDTLockAll(0)
TAVO_MUST_CHECK int UPDTLockAllPartition(void);    // UPDTLockAll(1)

#ifdef __cplusplus
}

#include <string>

#include "tavo/owners.h"
#include "tavo/unique_fd.h"

namespace updt {

inline constexpr char kBackupDirName[] = "b@ckup";
inline constexpr int kPatchTries = 3;
inline constexpr int kCopyChunk = 16384;
inline constexpr int kVerifyChunk = 8192;

// Flash extent found by the last successful plan: size bytes from the
// lowest partition ("zImage"). size is 0 when there is none; the
// rebalancing then checks only that partitions do not overlap.
struct FlashExtent {
  uint32_t base = 0;
  uint32_t size = 0;
};
extern FlashExtent gFlashExtent;

// The plan after the erase block size is known: fills the count records of
// plan from the FIS entries and the files of package_dir. Returns 0 or -1.
[[nodiscard]] int BuildPlan(const unsigned char *fis, int count, uint32_t erase_block,
                            const char *package_dir, PATCH_INFO *plan, int plan_count);

// Flash size from the FIS entries: "FIS Directory" base - "zImage" base +
// "FIS Directory" size in 32-bit arithmetic, or 0 (also when the sum wraps
// to 0). *base receives the "zImage" base (0 when there is none).
[[nodiscard]] uint32_t FlashSize(const unsigned char *fis, int count, uint32_t *base);

// Command lines of the backup directory, every value quoted as one word.
// The directory is removed with whatever it holds (a link in its place is
// removed, not followed) and made anew with mode 0700.
std::string BackupPrepareCommand(const std::string &package_dir);
std::string BackupCommand(const std::string &device, const std::string &package_dir,
                          const std::string &entry);
std::string RestoreCommand(const std::string &package_dir, const std::string &entry,
                           const std::string &device);

// Whether the backup directory of package_dir is the updater's alone: a
// directory (not a link) owned by root or the updater's account that no
// other account may enter. Logs why not, under the function name fn.
[[nodiscard]] bool BackupDirIsPrivate(const std::string &package_dir, const char *fn);

// Whether the backup of FIS entry `entry` may be written onto its partition:
// the backup directory is private (above) and its file "mtd_<entry>" is a
// regular file (not a link) owned by root or the updater's account, with
// one link, writable by no other account, of exactly size bytes. Logs why
// not, under the function name fn.
[[nodiscard]] bool BackupFileIsTrusted(const std::string &package_dir, const std::string &entry,
                                       uint64_t size, const char *fn);

// Index of the FIS entry named part (letter case ignored) among count raw
// entries, or -1 without a log line (GetIdxByName logs an absence).
[[nodiscard]] int FindFisEntry(const unsigned char *fis, int count, const char *part);

// Opens an image file or a partition's device with flags (close-on-exec
// added). Descriptor 0 is refused (and closed) like a failed open, with
// errno EBADF. A failure is logged under the function name fn.
[[nodiscard]] tavo::UniqueFd OpenImageFile(const char *path, int flags, const char *fn);

// A buffer of chunk bytes from malloc, for copying or comparing an image
// chunk by chunk; null (logged under fn) when none can be had.
[[nodiscard]] tavo::MallocPtr<char> ImageBuffer(int chunk, const char *fn);

// Writes the write phase's progress record from gDoneBytes / gTotalBytes.
void ReportWriteProgress();

// Whether two partition windows [start, start + size) share a byte (a window
// of size 0 shares none).
[[nodiscard]] bool WindowsOverlap(const PATCH_INFO &a, const PATCH_INFO &b);

// Whether the first count records of plan lie inside the flash (when its
// extent is known) and off one another. Logs the first fault under fn.
[[nodiscard]] bool PlanWindowsSound(const PATCH_INFO *plan, int count, const FlashExtent &flash,
                                    const char *fn);

// Whether device holds file's bytes from its start (size bytes are
// compared; the file must have exactly that many). False also when either
// cannot be read; *unreadable is then set (when given) and the failure
// logged under fn. Moves no progress record.
[[nodiscard]] bool DeviceHoldsFile(const std::string &file, const char *device, uint64_t size, const char *fn,
                                   bool *unreadable = nullptr);

// Writes file onto device from its start (opened write-only, neither
// created nor truncated), all of it. False (logged under fn) on any failure.
// Moves no progress record.
[[nodiscard]] bool WriteFileToDevice(const std::string &file, const char *device, const char *fn);

}  // namespace updt
#endif

#endif

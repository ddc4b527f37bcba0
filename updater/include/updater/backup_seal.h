// The seal of a backup: what makes a backup directory the trusted copy of
// the old firmware of an update that may be interrupted.
//
// The backup step copies every partition into "<package>/b@ckup/mtd_<name>".
// Before the first erase (NOR) or format (disk-on-chip) it seals the backup:
// every backup file and the directory are flushed to the volume, then the
// seal file "<package>/b@ckup/sealed" is written (temporary file, fsync,
// rename, directory fsync). It lists the flash kind and, per partition in
// table order, the partition's place, size and data length and the CRC-32
// of its backup file. From then on, until the update ends well or its
// roll-back completes, the backup directory is the only complete copy of the
// old firmware: it is never replaced or removed, and the next run of the
// updater restores the flash from it before doing anything else.
//
// Discarding a backup unlinks the seal first (and flushes the directory),
// so a power cut during the removal leaves either a sealed, complete backup
// or an unsealed leftover that may be removed.
#ifndef UPDATER_BACKUP_SEAL_H
#define UPDATER_BACKUP_SEAL_H

#include "tavosdk/base.h"

#ifdef __cplusplus
extern "C" {
#endif

// Restores the flash from the sealed backup of an interrupted update in
// gszUpdateDir, if there is one: on NOR every partition of the old FIS
// directory is placed, erased, written and verified (the directory itself
// last); on a disk-on-chip the chip is repartitioned to the old sizes when
// they differ and every partition is written and verified. Partitions that
// already hold their backup are left alone. On success the backup is
// discarded. Returns 0 when there was nothing to restore, 1 when the flash
// was restored, -1 (logged, backup kept) when the backup cannot be read or
// trusted or the restore failed.
TAVO_MUST_CHECK int UPDTRecoverInterruptedUpdate(void);

#ifdef __cplusplus
}

#include <stdint.h>

#include <string>
#include <vector>

namespace updt {

inline constexpr char kSealName[] = "sealed";

enum class FlashKind { kNor, kDoc };

// One partition of a sealed backup.
struct SealedPartition {
  std::string name;     // partition (FIS entry) name; the backup is "mtd_<name>"
  uint32_t base = 0;    // flash address (NOR) or offset on the chip (disk-on-chip)
  uint32_t size = 0;    // partition size in bytes = the backup file's size
  uint32_t length = 0;  // data length in bytes
  uint32_t crc = 0;     // CRC-32 of the backup file (filled by SealBackup)
};

struct SealedBackup {
  FlashKind kind = FlashKind::kNor;
  std::vector<SealedPartition> parts;
};

// Whether package_dir's backup directory holds a seal (a regular file, not
// a link).
[[nodiscard]] bool BackupIsSealed(const std::string &package_dir);

// Flushes every backup file named in backup.parts and the directory, computes
// each file's CRC-32 (the file must be trusted: see BackupFileIsTrusted, its
// size equal to the part's size) and writes the seal. Returns false (logged
// under fn) when a file is missing, untrusted or cannot be read or flushed,
// or the seal cannot be written; the directory is then left unsealed.
[[nodiscard]] bool SealBackup(const std::string &package_dir, const SealedBackup &backup, const char *fn);

// Reads the seal and checks every backup file it names against it (trusted,
// size, CRC-32). False (logged under fn) when there is no seal, it cannot be
// parsed, or a file does not match.
[[nodiscard]] bool ReadSealedBackup(const std::string &package_dir, SealedBackup *backup, const char *fn);

// The update log's line for a roll-back that did not complete: where the
// backup of the old firmware is kept, and that the next start restores it.
std::string BackupKeptMessage(const std::string &package_dir);

// Removes the backup directory: unlinks the seal and flushes the directory
// first, then removes the rest. Logged; failures are logged only.
void DiscardBackup(const std::string &package_dir);

// Restores a disk-on-chip unit from a sealed backup already read and
// checked (the disk-on-chip half of UPDTRecoverInterruptedUpdate). Returns
// 0 or -1 (logged).
[[nodiscard]] int RecoverDocFromBackup(const std::string &package_dir, const SealedBackup &backup);

}  // namespace updt
#endif

#endif

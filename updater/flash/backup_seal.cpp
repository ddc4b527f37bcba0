// Sealing, reading and discarding the backup of an update (see
// backup_seal.h for what a seal promises).
#include "updater/backup_seal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "tavo/io.h"
#include "tavo/replace_file.h"
#include "tavo/unique_fd.h"
#include "updater/engine.h"
#include "updater/execute.h"
#include "updater/log.h"

namespace updt {

namespace {

// Size of the read buffer used to checksum a backup file.
constexpr size_t kChunk = 65536;
// Largest seal that ReadAll accepts.
constexpr size_t kMaxSealBytes = 64 * 1024;

std::string BackupDir(const std::string &package_dir) { return package_dir + "/" + kBackupDirName; }

std::string SealPath(const std::string &package_dir) { return BackupDir(package_dir) + "/" + kSealName; }

// A name that can be a file name and a line of the seal.
bool UsableName(const std::string &name) {
  if (name.empty() || name == "." || name == "..") return false;
  // A name ends up in "mtd_<name>" and in one line of the seal, so '/' and control characters, the
  // newline among them, are refused.
  for (unsigned char c : name)
    if (c < 0x20 || c == 0x7F || c == '/') return false;
  return true;
}

bool SyncDirectory(const std::string &dir) {
  // fsync of the directory makes its created, renamed or removed entries durable. A link in the
  // directory's place is not opened.
  tavo::UniqueFd fd(open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  return fd && fsync(fd.get()) == 0;
}

// Reads the trusted backup file of part to its end: its CRC-32 in *crc.
// With sync, the file is also flushed to the volume. False (logged) on any
// failure.
bool ChecksumBackupFile(const std::string &package_dir, const SealedPartition &part, bool sync, uint32_t *crc,
                        const char *fn) {
  // The path checks run before opening. The fstat below then checks the opened file again for type
  // and size.
  if (!BackupFileIsTrusted(package_dir, part.name, part.size, fn)) return false;
  const std::string path = BackupDir(package_dir) + "/mtd_" + part.name;
  tavo::UniqueFd fd(open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  struct stat st;
  if (!fd || fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) ||
      static_cast<uint64_t>(st.st_size) != part.size) {
    UPDT_LOG("%s(%d): cannot open backup file [%s], errno = %d", fn, __LINE__, path.c_str(), errno);
    return false;
  }
  std::unique_ptr<unsigned char[]> buf(new (std::nothrow) unsigned char[kChunk]);
  if (!buf) {
    UPDT_LOG("%s(%d): malloc fail, errno = %d", fn, __LINE__, ENOMEM);
    return false;
  }
  // zlib's starting CRC value.
  uLong sum = crc32(0L, Z_NULL, 0);
  uint64_t total = 0;
  for (;;) {
    ssize_t n = read(fd.get(), buf.get(), kChunk);
    // A read interrupted by a signal is retried.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      UPDT_LOG("%s(%d): read backup file [%s] fail, errno = %d", fn, __LINE__, path.c_str(), errno);
      return false;
    }
    if (n == 0) break;
    sum = crc32(sum, buf.get(), static_cast<uInt>(n));
    total += static_cast<uint64_t>(n);
  }
  // Catches a file whose size changed between the fstat and the end of the read.
  if (total != part.size) {
    UPDT_LOG("%s(%d): backup file [%s] holds %" PRIu64 " bytes, %" PRIu32 " expected", fn, __LINE__,
             path.c_str(), total, part.size);
    return false;
  }
  // Only sealing asks for the sync, so the file's data reaches the volume before the seal names
  // it.
  if (sync && fsync(fd.get()) != 0) {
    UPDT_LOG("%s(%d): fsync backup file [%s] fail, errno = %d", fn, __LINE__, path.c_str(), errno);
    return false;
  }
  *crc = static_cast<uint32_t>(sum);
  return true;
}

std::string FormatSeal(const SealedBackup &backup) {
  // The first line is the kind. Each part follows with fixed-width uppercase hex and the name
  // last, so the name may contain spaces: base 0x20000 is written "0x00020000".
  std::string text = backup.kind == FlashKind::kDoc ? "kind doc\n" : "kind nor\n";
  for (const SealedPartition &p : backup.parts) {
    char line[96];
    std::snprintf(line, sizeof line, "part 0x%08" PRIX32 " 0x%08" PRIX32 " 0x%08" PRIX32 " 0x%08" PRIX32 " ",
                  p.base, p.size, p.length, p.crc);
    text += line;
    text += p.name;
    text += '\n';
  }
  return text;
}

bool ParseHex(const std::string &word, uint32_t *out) {
  // Only the exact form FormatSeal writes is accepted: "0x" and 8 uppercase digits. "0x0002000a"
  // and "0x20000" are refused.
  if (word.size() != 10 || word.compare(0, 2, "0x") != 0) return false;
  uint32_t v = 0;
  for (size_t i = 2; i < word.size(); ++i) {
    char c = word[i];
    uint32_t d;
    if (c >= '0' && c <= '9')
      d = static_cast<uint32_t>(c - '0');
    else if (c >= 'A' && c <= 'F')
      d = static_cast<uint32_t>(c - 'A' + 10);
    else
      return false;
    v = v << 4 | d;
  }
  *out = v;
  return true;
}

// "part BASE SIZE LENGTH CRC NAME": four 10-character numbers, then the
// name to the end of the line.
bool ParsePart(const std::string &line, SealedPartition *p) {
  // 5 for "part ", plus 11 for each number (10 characters and a space), is 49. The name starts at
  // index 49, and the length test keeps it non-empty.
  constexpr size_t kNumbers = 5 + 4 * 11;
  if (line.size() <= kNumbers || line.compare(0, 5, "part ") != 0) return false;
  uint32_t *fields[] = {&p->base, &p->size, &p->length, &p->crc};
  for (size_t i = 0; i < 4; ++i) {
    size_t at = 5 + i * 11;
    // The numbers start at 5, 16, 27 and 38, each followed by a space at at+10.
    if (line[at + 10] != ' ' || !ParseHex(line.substr(at, 10), fields[i])) return false;
  }
  p->name = line.substr(kNumbers);
  return UsableName(p->name);
}

bool ParseSeal(const std::string &text, SealedBackup *backup) {
  // A trailing newline ends every line, so find inside the loop never returns npos.
  if (text.empty() || text.back() != '\n') return false;
  size_t at = 0;
  bool first = true;
  backup->parts.clear();
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    std::string line = text.substr(at, end - at);
    at = end + 1;
    // Only the first line may be the kind line; anything other than the two forms makes the seal
    // damaged.
    if (first) {
      if (line == "kind nor")
        backup->kind = FlashKind::kNor;
      else if (line == "kind doc")
        backup->kind = FlashKind::kDoc;
      else
        return false;
      first = false;
      continue;
    }
    SealedPartition p;
    if (!ParsePart(line, &p)) return false;
    backup->parts.push_back(std::move(p));
  }
  // A seal with a kind line but no parts is rejected.
  return !backup->parts.empty();
}

}  // namespace

bool BackupIsSealed(const std::string &package_dir) {
  struct stat st;
  // Only the presence of a regular file at the seal path is tested, not its content; a link there
  // does not count.
  return lstat(SealPath(package_dir).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool SealBackup(const std::string &package_dir, const SealedBackup &backup, const char *fn) {
  if (backup.parts.empty()) {
    UPDT_LOG("%s(%d): nothing to seal", fn, __LINE__);
    return false;
  }
  // The copy receives the computed CRCs, so the caller's backup stays unchanged.
  SealedBackup sealed = backup;
  for (SealedPartition &p : sealed.parts) {
    if (!UsableName(p.name)) {
      UPDT_LOG("%s(%d): partition name [%s] cannot name a backup file", fn, __LINE__, p.name.c_str());
      return false;
    }
    // Each file is checked, checksummed and synced. One failure stops the seal from being written.
    if (!ChecksumBackupFile(package_dir, p, true, &p.crc, fn)) return false;
  }
  const std::string dir = BackupDir(package_dir);
  // The directory entries of the backup files are made durable before the seal exists.
  if (!SyncDirectory(dir)) {
    UPDT_LOG("%s(%d): fsync [%s] fail, errno = %d", fn, __LINE__, dir.c_str(), errno);
    return false;
  }
  const std::string seal = SealPath(package_dir);
  tavo::FileReplacer out;
  // The seal goes in through the replacer, and the directory is synced again so the seal's own
  // entry survives a power cut.
  if (!out.Create(seal.c_str(), -1) || !out.Write(FormatSeal(sealed)) || !out.Finish() || !out.Commit() ||
      !SyncDirectory(dir)) {
    UPDT_LOG("%s(%d): cannot write the backup seal [%s], errno = %d", fn, __LINE__, seal.c_str(), errno);
    (void)unlink((seal + ".tmp").c_str());
    return false;
  }
  UPDT_LOG("%s(%d): backup of %zu partitions sealed in [%s]", fn, __LINE__, sealed.parts.size(), dir.c_str());
  return true;
}

bool ReadSealedBackup(const std::string &package_dir, SealedBackup *backup, const char *fn) {
  // The directory must be private before the seal inside it is read.
  if (!BackupDirIsPrivate(package_dir, fn)) return false;
  const std::string seal = SealPath(package_dir);
  tavo::UniqueFd fd(open(seal.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  std::string text;
  if (!fd || !tavo::ReadAll(fd.get(), &text, kMaxSealBytes)) {
    UPDT_LOG("%s(%d): cannot read the backup seal [%s], errno = %d", fn, __LINE__, seal.c_str(), errno);
    return false;
  }
  // On failure *backup may hold the parts parsed so far.
  if (!ParseSeal(text, backup)) {
    UPDT_LOG("%s(%d): the backup seal [%s] is damaged", fn, __LINE__, seal.c_str());
    return false;
  }
  for (const SealedPartition &p : backup->parts) {
    uint32_t crc = 0;
    // Every file is trusted, has the sealed size, and hashes to its sealed CRC, or the whole
    // backup is refused.
    if (!ChecksumBackupFile(package_dir, p, false, &crc, fn)) return false;
    if (crc != p.crc) {
      UPDT_LOG("%s(%d): backup file [mtd_%s] does not match its seal", fn, __LINE__, p.name.c_str());
      return false;
    }
  }
  return true;
}

std::string BackupKeptMessage(const std::string &package_dir) {
  return "The roll-back did not complete; the backup of the old firmware is kept in " +
         BackupDir(package_dir) + " and restored at the next start";
}

void DiscardBackup(const std::string &package_dir) {
  const std::string dir = BackupDir(package_dir);
  // The seal goes first: what a power cut leaves halfway through the
  // removal is an unsealed leftover, never a sealed backup with files missing.
  if (unlink(SealPath(package_dir).c_str()) == 0)
    (void)SyncDirectory(dir);
  else if (errno != ENOENT && errno != ENOTDIR)
    UPDT_LOG("%s(%d): cannot remove the backup seal, errno = %d", "DiscardBackup", __LINE__, errno);
  // Quoting keeps a directory path with spaces or quotes as one argument to rm.
  const std::string cmd = "/bin/rm -rf " + ShellQuote(dir);
  UPDT_LOG("szCmd=[%s]", cmd.c_str());
  (void)RunCommand(cmd);
}

}  // namespace updt

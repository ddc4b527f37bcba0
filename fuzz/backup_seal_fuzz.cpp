// The seal of a flash backup ("<package>/b@ckup/sealed"), which the next
// start of the updater trusts to restore the flash after a power cut. Any
// seal text is read and checked against the backup files beside it; a
// backup sealed by the updater itself reads back as sealed. Invariants:
// what reads back is what was sealed (kind, names, places, sizes, lengths,
// and CRCs that match the files); a seal that is accepted names only files
// that hold exactly their sealed size.
#include <sys/stat.h>

#include "fuzz_support.h"
#include "updater/backup_seal.h"
#include "updater/engine.h"

namespace {

// The package folder, its private backup folder and two backup files of
// known bytes for seals to name.
const std::string &Package() {
  static const std::string dir = [] {
    const std::string pkg = fuzz::Path("package");
    ::mkdir(pkg.c_str(), 0700);
    ::mkdir((pkg + "/" + updt::kBackupDirName).c_str(), 0700);
    return pkg;
  }();
  return dir;
}

std::string BackupFile(const std::string &name) {
  return Package() + "/" + updt::kBackupDirName + "/mtd_" + name;
}

void ClearBackup() {
  const std::string dir = Package() + "/" + updt::kBackupDirName;
  // Only the files this harness makes are there.
  fuzz::RemoveFilesIn(dir);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzz::Fields in(data, size);
  const uint8_t mode = in.Byte();
  ClearBackup();
  const std::string seal = Package() + "/" + updt::kBackupDirName + "/" + updt::kSealName;
  if (mode & 1) {
    // Any seal, beside the backup files of "zImage" (16 bytes of 'z') and
    // "rd.gz" (empty).
    fuzz::WriteFile(BackupFile("zImage"), std::string(16, 'z'));
    fuzz::WriteFile(BackupFile("rd.gz"), "");
    fuzz::WriteFile(seal, in.Rest());
    updt::SealedBackup got;
    if (updt::ReadSealedBackup(Package(), &got, "fuzz")) {
      FUZZ_CHECK(!got.parts.empty());
      for (const updt::SealedPartition &p : got.parts) {
        FUZZ_CHECK(p.name == "zImage" || p.name == "rd.gz");
        FUZZ_CHECK(p.size == (p.name == "zImage" ? 16u : 0u));
      }
    }
    return 0;
  }
  // A backup of up to eight partitions, sealed and read back.
  updt::SealedBackup want;
  want.kind = (mode & 2) ? updt::FlashKind::kDoc : updt::FlashKind::kNor;
  for (int i = 0; i < 8; ++i) {
    std::string name = in.Next();
    if (name.empty()) break;
    if (name.size() > 64) name.resize(64);
    updt::SealedPartition p;
    p.name = name;
    p.size = in.Byte();
    p.base = static_cast<uint32_t>(in.Byte()) << 16 | in.Byte();
    p.length = in.Byte();
    if (name == "." || name == ".." || name.find_first_of("/") != std::string::npos) return 0;
    bool control = false;
    for (unsigned char c : name) control |= c < 0x20 || c == 0x7f;
    if (control) {
      FUZZ_CHECK(!updt::SealBackup(Package(), {want.kind, {p}}, "fuzz"));
      return 0;
    }
    fuzz::WriteFile(BackupFile(name), std::string(p.size, static_cast<char>('a' + i)));
    want.parts.push_back(p);
  }
  if (want.parts.empty()) return 0;
  if (!updt::SealBackup(Package(), want, "fuzz")) {
    // Only a name given twice with two sizes fails: one file cannot hold both.
    bool twice = false;
    for (size_t i = 0; i < want.parts.size(); ++i)
      for (size_t j = i + 1; j < want.parts.size(); ++j) twice |= want.parts[i].name == want.parts[j].name;
    FUZZ_CHECK(twice);
    return 0;
  }
  updt::SealedBackup got;
  FUZZ_CHECK(updt::ReadSealedBackup(Package(), &got, "fuzz"));
  FUZZ_CHECK(got.kind == want.kind && got.parts.size() == want.parts.size());
  for (size_t i = 0; i < got.parts.size(); ++i) {
    const updt::SealedPartition &a = got.parts[i], &b = want.parts[i];
    FUZZ_CHECK(a.name == b.name && a.base == b.base && a.size == b.size && a.length == b.length);
  }
  return 0;
}

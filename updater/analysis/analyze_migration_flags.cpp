// Migration flags: which configuration fix-ups the jump from the running
// build needs.
#include <dirent.h>

#include "updater/analysis.h"
#include "updater/state.h"

namespace updt {

namespace {

// Identifiers of the oldest hardware generation, whose writeable partition
// may need resetting.
constexpr const char *kOldestGeneration[] = {"pelmark_ixp420_1hd", "tavonix_ixp420_1hd",
                                             "tavonix_powerpc_k53g+_1hd", "pelmark_powerpc_1hd"};
// Junior units of this model on build 2.0.3.284 need their FIS directory
// recovered.
constexpr char kFisRecoveryModel[] = "tavonix_powerpc_k53g+_1hd";

// Matches through SameModel, which compares at most 32 characters and ignores case.
bool IsOldestGeneration(const char *unique) {
  for (const char *id : kOldestGeneration)
    if (SameModel(unique, id)) return true;
  return false;
}

// True only when /writeable opens as a directory; the handle is closed at once.
bool WriteableIsDirectory() {
  DIR *dir = opendir("/writeable");
  if (dir == nullptr) return false;
  closedir(dir);
  return true;
}

}  // namespace

void SetMigrationFlags(const VersionKeys &old_keys, const VersionNumbers &old_v, bool cross_major,
                       const char *new_unique) {
  const bool x = cross_major;
  const bool v = old_v.major == 2 && old_v.minor == 0;
  const long long p = old_v.phase;
  const long long b = old_v.build;

  if (x || (v && (p == 0 || (p == 1 && b <= 107)))) fRemoveRcAtalk = 1;
  if (x || (v && (p <= 2 || (p == 3 && b <= 210)))) fRemovePapdConf = 1;
  if (x || (v && (p <= 2 || (p == 3 && b <= 229)))) fAddFtpAccount = 1;
  if (x || (v && b <= 250)) fRemoveProfile = 1;
  if (x || (v && b <= 251)) fRemoveJumboFrameRc = 1;
  // The reset also needs the package's model, not the running one, to be of the oldest generation,
  // and /writeable to be a directory.
  if ((x || (v && b <= 261)) && IsOldestGeneration(new_unique) && WriteableIsDirectory()) fResetWriteable = 1;
  if (v && p == 3 && b == 284 && gfJunior == 1 && SameModel(old_keys.unique, kFisRecoveryModel))
    fRecoverFISDir = 1;
  if (v && (p <= 2 || (p == 3 && b <= 308))) fFixMTUValue = 1;
  if (v && (p <= 2 || (p == 3 && b <= 350))) fDriverBuffer = 0;
  if (v && b <= 421) fUpdateFTPPortRange = 1;
  // Builds 401 to 424 get both bits (value 3); builds 425 to 481 get only bit 2.
  if (v && b >= 401 && b <= 424) nPgsqlPhotoUpgrade |= 1;
  if (v && b >= 401 && b <= 481) nPgsqlPhotoUpgrade |= 2;
  if (v && b <= 547) fDropMediaserverDb = 1;
  if (v && b <= 483) fUpdateRsyncdConf = 1;
  if (v && b <= 537) fPgsqlDumpReindex = 1;
  if (v && b <= 547) fSetMTUValue = 1;
  if (v && b <= 552) fCheckRsyncdSecrets = 1;
  if (v && b <= 555) fCheckSmmspGroup = 1;
}

}  // namespace updt

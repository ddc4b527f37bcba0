// The configuration migration after a flash write: files the new firmware
// recreates or no longer wants, the reserved FTP accounts, the saved
// writeable configuration, the crontab clean-up and the old MTU setting.
// Every step runs whatever became of the earlier ones; only some of them
// decide the result.
#include <cerrno>
#include <cstring>

#include "updater/log.h"
#include "updater/migration.h"
#include "updater/operations.h"
#include "updater/state.h"

namespace {

using updt::kUpdateConfigFn;

constexpr char kRcAtalk[] = "/usr/tavo/etc/rc.atalk";
constexpr char kPapdConf[] = "/usr/tavo/etc/papd.conf";
constexpr char kProfile[] = "/etc/profile";
constexpr char kJumboFrameRc[] = "/usr/tavo/etc/rc.d/S78JumboFrame.sh";
constexpr char kManutilConf[] = "/usr/tavo/etc/manutil.conf";
constexpr char kPhpIni[] = "/usr/tavo/etc/php.ini";
constexpr char kVacuumJob[] = "vacuumdb";
constexpr char kLogCleanJob[] = "/bin/rm -f /var/log/*.html";

// Removes a file the new firmware recreates; false (logged) on failure.
bool UpdateByRemoving(const char *path) {
  if (updt::RemoveIfPresent(path)) return true;
  int err = errno;
  UPDT_LOG_AT(kUpdateConfigFn, "Failed to update [%s], errno=(%d)[%s]", path, err, std::strerror(err));
  return false;
}

void DropVacuumJob() {
  if (updt::DropCrontabLines(updt::kCrontab, kVacuumJob) != updt::CrontabResult::kDone)
    UPDT_LOG("%s(%d) Failed to remove vacuumdb from crontab.", "updater", __LINE__);
}

void DropLogCleanJob() {
  switch (updt::DropCrontabLines(updt::kCrontab, kLogCleanJob)) {
    case updt::CrontabResult::kDone:
      break;
    case updt::CrontabResult::kReadFailed:
      UPDT_LOG("%s(%d) Failed to remove \"rm -f /var/log/\\*.html\" from crontab.", "updater", __LINE__);
      break;
    case updt::CrontabResult::kWriteFailed:
      UPDT_LOG("%s(%d) Failed to remove \"rm -f /var/log/*.html\" from crontab.", "updater", __LINE__);
      break;
  }
}

void LogMTUFailure(int line) {
  UPDT_LOG("%s(%d) Failed to update MTUValue in /etc/tavoinfo.conf.", "updater", line);
}

}  // namespace

extern "C" int UPDTUpdateConfig(void) {
  bool failed = false;

  // Steps whose failure fails the migration.
  if (fRemoveRcAtalk == 1 && !UpdateByRemoving(kRcAtalk)) failed = true;
  if (fRemovePapdConf == 1 && !UpdateByRemoving(kPapdConf)) failed = true;
  if (fAddFtpAccount == 1 && UPDTAddFtpAccount() != 0) {
    UPDT_LOG("%s (%d) Failed to add ftp user/group.", "updater", __LINE__);
    failed = true;
  }
  if (fRemoveProfile == 1 && !updt::RemoveOrLog(kProfile, kProfile, __LINE__)) failed = true;
  if (fRemoveJumboFrameRc == 1 && !updt::RemoveOrLog(kJumboFrameRc, "/usr/tavo/etc/rc.d", __LINE__))
    failed = true;
  if (!UpdateByRemoving(kManutilConf)) failed = true;
  if (fResetWriteable == 1) {
    std::string_view volume(gszUpgradeVolume, strnlen(gszUpgradeVolume, sizeof gszUpgradeVolume));
    if (!updt::SaveWriteableConfig(volume)) failed = true;
  }

  // Clean-ups whose failure is only logged.
  (void)updt::RemoveOrLog(kPhpIni, kPhpIni, __LINE__);
  DropVacuumJob();
  DropLogCleanJob();
  if (fFixMTUValue == 1 && !updt::FixMTUValue()) LogMTUFailure(__LINE__);
  if (fSetMTUValue == 1 && !updt::MoveMTUValueToEth0()) LogMTUFailure(__LINE__);

  return failed ? -1 : 0;
}

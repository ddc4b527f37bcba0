// The updater's main flow: start-up, analysis, flash, configuration, finish.
#include <fcntl.h>
#include <getopt.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/sysinfo.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "platform/kernel_services.h"
#include "tavo/unique_fd.h"
#include "tavosdk/proc.h"
#include "updater/backup_seal.h"
#include "updater/driver.h"
#include "updater/engine.h"
#include "updater/execute.h"
#include "updater/fis.h"
#include "updater/layout.h"
#include "updater/log.h"
#include "updater/operations.h"
#include "updater/read_key.h"
#include "updater/result.h"
#include "updater/state.h"
#include "updater/status.h"

namespace {

constexpr char kFn[] = "main";
constexpr char kRebootMessage[] = "To perform upgrade task, you have to REBOOT your Cellarbox first.";
constexpr long kMaxUptimeWithoutReboot = 300;

// The -h banner is kept encoded and put together when asked for.
void PrintBanner() {
  static const unsigned char kEncoded[] = {0x19, 0x3f, 0x36, 0x36, 0x3b, 0x28, 0x38, 0x35, 0x22,
                                           0x7a, 0x3c, 0x33, 0x28, 0x37, 0x2d, 0x3b, 0x28, 0x3f,
                                           0x7a, 0x2f, 0x2a, 0x3e, 0x3b, 0x2e, 0x3f, 0x28};
  std::string banner;
  for (unsigned char c : kEncoded) banner += static_cast<char>(c ^ 0x5A);
  std::printf("%s\n", banner.c_str());
  std::printf("updater [-h][-g][-r][-v vol]\n");
  std::printf(" -g: for group update\n");
  std::printf(" -r: only restore the flash from the backup of an interrupted update\n");
  std::printf(" -v: specify an avaible volume for upgrade task.\n");
}

// Why the unit must be rebooted before an update: on a unit without the
// driver buffer, an "/initrd" that is still there means a boot more than
// five minutes ago is too old to update from.
bool NeedsReboot() {
  if (gfJunior) return false;
  struct stat st;
  if (stat("/initrd", &st) != 0) return false;
  struct sysinfo info;
  if (sysinfo(&info) != 0) return true;
  return info.uptime > kMaxUptimeWithoutReboot;
}

void RemoveBackup() { updt::DiscardBackup(gszUpdateDir); }

struct Run {
  char phase = 'A';
  int result = UPDT_SUCCESS;
  tavo::UniqueFd start_dir;
  std::unique_ptr<unsigned char[]> fis;
  int fis_count = 0;
  char old_mtu[16] = {};
  bool restore_mtu = false;
};

// The package directory is the program's own directory, or
// "upd@te" on the data volume when started by bare name.
bool EnterWorkingDirectory(const char *argv0) {
  if (argv0 == nullptr || std::strlen(argv0) >= sizeof gszUpdateDir) {
    UPDT_LOG("%s(%d): fail to chdir, errno = %d", kFn, __LINE__, ENAMETOOLONG);
    return false;
  }
  std::strcpy(gszUpdateDir, argv0);
  if (char *slash = std::strrchr(gszUpdateDir, '/')) {
    // "/updater" lives in the root directory.
    if (slash == gszUpdateDir)
      slash[1] = '\0';
    else
      *slash = '\0';
  } else {
    std::snprintf(gszUpdateDir, sizeof gszUpdateDir, "%s/upd@te", gszUpgradeVolume);
  }
  if (chdir(gszUpdateDir) != 0) {
    UPDT_LOG("%s(%d): fail to chdir, errno = %d", kFn, __LINE__, errno);
    return false;
  }
  if (getcwd(gszUpdateDir, sizeof gszUpdateDir) == nullptr) {
    UPDT_LOG("%s(%d): fail to chdir, errno = %d", kFn, __LINE__, errno);
    return false;
  }
  return true;
}

// During the analysis, larger frames are turned off for the duration of the
// update; the old value is remembered for the end.
void LowerMtuForUpdate(Run &run) {
  char support[8];
  char mtu[16];
  if (!updt::ReadKey("/etc.defaults/tavoinfo.conf", "supportMTU", support)) return;
  if (strcasecmp(support, "yes") != 0) return;
  if (!updt::ReadKey("/etc/tavoinfo.conf", "eth0_mtu", mtu)) return;
  if (std::strcmp(mtu, "1500") == 0) return;
  if (TAVONetSetMTUValue("1500", "eth0") < 0) return;
  std::memcpy(run.old_mtu, mtu, sizeof run.old_mtu);
  run.restore_mtu = true;
}

// Analysis, pre-flash steps. Returns false when the run goes to Finish.
bool AnalysisPhase(Run &run) {
  if (!gfGroupUpdate) {
    int rc = ErrUPDTIAnalyze();
    if (rc != 0) {
      UPDT_LOG("%s(%d): fail to analyze, error = %d", kFn, __LINE__, rc);
      run.result = rc;
      return false;
    }
    (void)UPDTSetProgress('A', 100);
  }

  if (fDriverBuffer) {
    LowerMtuForUpdate(run);
    if (TavoKernelDriverBuffer(1) != 0) {
      int err = errno;
      UPDT_LOG("%s(%d): fail to malloc mtd driver buffer, error = %d", kFn, __LINE__, err);
      if (err != ENOSYS) {
        run.result = UPDT_ERR_DRIVER_BUFFER;
        return false;
      }
    }
  } else if (NeedsReboot()) {
    (void)UPDTSetMessage("extramsg", kRebootMessage);
    run.result = UPDT_ERR_REBOOT;
    return false;
  }

  if (UPDTIsMSys()) {
    run.result = UPDTMSysUpdate(&run.phase);
    return false;
  }

  if (fRecoverFISDir == 1 && RecoverFISDirTable_K53GPlus_V284() < 0) {
    run.result = UPDT_ERR_WRITE;
    return false;
  }
  if (fUpdateFTPPortRange == 1 && UpdateFTPPassivePortRange() < 0) {
    run.result = UPDT_ERR_FTP_PORT;
    return false;
  }
  if (fUpdateRsyncdConf == 1) {
    (void)UpdateRsyncdConf();
    (void)chmod("/etc/rsyncd.secrets", 0640);
    (void)chown("/etc/rsyncd.secrets", 0, 25);
  }
  if (fCheckRsyncdSecrets == 1) (void)CheckAndUpdateRsyncdSecrets();
  if (fCheckSmmspGroup == 1) (void)CheckAndUpdateSmmspGroup();
  return true;
}

enum class Next { kFinish, kRollBack, kConfigure };

Next FlashPhase(Run &run) {
  run.phase = 'P';
  (void)UPDTSetProgress('P', 0);
  int bytes = 0;
  if (TAVOMTDGetPartitionInfo(gszDevMtdPartition, nullptr, 0, &bytes) < 0 || bytes < 0) {
    UPDT_LOG("%s(%d): fail to get partition info", kFn, __LINE__);
    run.result = UPDT_ERR_PARTITION_INFO;
    return Next::kFinish;
  }
  run.fis.reset(new (std::nothrow) unsigned char[bytes > 0 ? static_cast<size_t>(bytes) : 1]);
  if (!run.fis) {
    UPDT_LOG("%s(%d): malloc fail, errno = %d", kFn, __LINE__, ENOMEM);
    run.result = UPDT_ERR_NO_MEMORY;
    return Next::kFinish;
  }
  int read_bytes = bytes;
  run.fis_count = TAVOMTDGetPartitionInfo(gszDevMtdPartition, run.fis.get(), bytes, &read_bytes);
  if (run.fis_count < 0 || static_cast<long>(run.fis_count) * FIS_ENTRY_SIZE > bytes) {
    // A directory that grew between the two reads would not fit the buffer.
    UPDT_LOG("%s(%d): fail to get partition info", kFn, __LINE__);
    run.fis_count = 0;
    run.result = UPDT_ERR_PARTITION_INFO;
    return Next::kFinish;
  }
  updt::LogFisEntries(run.fis.get(), run.fis_count);

  (void)UPDTSetProgress('P', 10);
  if (UPDTInitPatchInfo(run.fis.get(), run.fis_count) < 0) {
    UPDT_LOG("%s(%d): fail to initialize patch info ", kFn, __LINE__);
    run.result = UPDT_ERR_PATCH_PLAN;
    return Next::kFinish;
  }
  (void)UPDTSetProgress('P', 20);
  if (!gfGroupUpdate && UPDTBackupOldPartition(run.fis.get(), run.fis_count) < 0) {
    UPDT_LOG("%s(%d): fail to backup old patch info ", kFn, __LINE__);
    run.result = UPDT_ERR_BACKUP;
    return Next::kFinish;
  }
  (void)UPDTSetProgress('P', 60);
  if (UPDTDoPatch(run.fis.get(), run.fis_count) < 0) {
    UPDT_LOG("%s(%d): fail to patch new binaries!!", kFn, __LINE__);
    run.result = UPDT_ERR_WRITE;
    return Next::kRollBack;
  }
  UPDT_LOG("%s(%d): Turn on the reinstall library flag...!!", kFn, __LINE__);
  (void)UPDTSetProgress('P', 100);
  return Next::kConfigure;
}

Next ConfigurationPhase(Run &run) {
  run.phase = 'C';
  (void)UPDTSetProgress('C', 0);
  if (!gfGroupUpdate) {
    if (nPgsqlPhotoUpgrade != 0 || fDropMediaserverDb || fPgsqlDumpReindex) {
      if (TLIBProcExec("/usr/tavo/etc/rc.d/S20pgsql.sh", "start", nullptr, nullptr, nullptr) != 0)
        UPDT_LOG("%s: %d: failed to start postgre database.", "updater", __LINE__);
      (void)UPDTUpgradeDatabase();
    }
    if (UPDTUpdateConfig() == -1) {
      run.result = UPDT_ERR_CONFIG;
      return Next::kRollBack;
    }
  }
  (void)UPDTSetProgress('C', 100);
  updt::MoveArchiveIntoPlace(kFn);

  run.phase = 'R';
  (void)UPDTSetProgress('R', 0);
  static const char kDone[] = "Congratulation!! The update has been completed!!";
  UPDT_LOG("%s", kDone);
  UPDTLog(kDone);
  RemoveBackup();
  return Next::kFinish;
}

void RollBack(Run &run) {
  if (!gfGroupUpdate) {
    const bool restored = UPDTRollBack(run.fis.get(), run.fis_count) == 0;
    if (!restored) UPDT_LOG("%s: UPDTRollBack() fail", kFn);
    UPDT_LOG("%s(%d): Turn on the reinstall library flag...!!", kFn, __LINE__);
    if (!restored) {
      // The backup is now the only complete copy of the old firmware: it is
      // kept, and the next run restores the flash from it first.
      const std::string msg = updt::BackupKeptMessage(gszUpdateDir);
      UPDT_LOG("%s(%d): %s (first failure: %d)", kFn, __LINE__, msg.c_str(), run.result);
      UPDTLog(msg.c_str());
      run.result = UPDT_ERR_ROLLBACK;
      return;
    }
  }
  RemoveBackup();
}

// Before anything else: a sealed backup left by an interrupted update is
// restored onto the flash. False when that failed (the run stops, the
// backup kept).
bool RecoverInterruptedUpdate(Run &run) {
  if (UPDTRecoverInterruptedUpdate() >= 0) return true;
  run.result = UPDT_ERR_RECOVERY;
  return false;
}

// At the end: release what was taken.
void Release(Run &run) {
  if (fDriverBuffer) {
    if (TavoKernelDriverBuffer(0) != 0)
      UPDT_LOG("%s(%d): fail to free mtd driver buffer, error = %d", kFn, __LINE__, errno);
  }
  run.fis.reset();
  if (fchdir(run.start_dir.get()) != 0) run.result = UPDT_ERR_RETURN_CWD;
  run.start_dir.reset();
}

// At the end: report the result.
int Report(Run &run) {
  if (run.result != 0) {
    char msg[64];
    std::snprintf(msg, sizeof msg, "Failed to accomplish the update! (errno = %d)", run.result);
    UPDT_LOG("%s", msg);
    UPDTLog(msg);
  }
  if (run.restore_mtu) (void)TAVONetSetMTUValue(run.old_mtu, "eth0");
  (void)UPDTSetProgress(run.phase, -run.result);
  return run.result;
}

}  // namespace

extern "C" int UPDTMain(int argc, char **argv) {
  // Whatever the updater makes (backups of the partitions, saved
  // configuration, dumps) is its own alone unless made otherwise on
  // purpose; the status files and the update log set their modes
  // themselves.
  umask(077);
  Run run;
  UPDT_LOG("%s(%d): Start of the updater...", kFn, __LINE__);
  (void)UPDTSetProgress('A', 0);
  UPDTLogTrim();
  UPDTLog("Start of the update...");

  std::strcpy(gszUpgradeVolume, "/volume1");
  optind = 1;
  int opt;
  bool recover_only = false;
  while ((opt = getopt(argc, argv, "hgrv:")) != -1) {
    switch (opt) {
      case 'h':
        PrintBanner();
        return 0;
      case 'g':
        gfGroupUpdate = 1;
        break;
      case 'r':
        recover_only = true;
        break;
      case 'v':
        std::snprintf(gszUpgradeVolume, sizeof gszUpgradeVolume, "%s", optarg);
        break;
      default:
        UPDT_LOG("updater: invalid option [%c]", opt);
        return -1;
    }
  }

  gfJunior = UPDTIsJunior();
  UPDTLoadLayout(gfJunior);
  if (gfJunior)
    UPDT_LOG("This is junior, gszDevMtdPartition=[%s]", gszDevMtdPartition);
  else
    UPDT_LOG("This is not junior, gszDevMtdPartition=[%s]", gszDevMtdPartition);

  run.start_dir.reset(open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!run.start_dir) {
    UPDT_LOG("%s(%d): fail to open current directory. errno=%d", kFn, __LINE__, errno);
    run.result = UPDT_ERR_OPEN_CWD;
    return Report(run);
  }

  if (!EnterWorkingDirectory(argv[0])) {
    run.result = UPDT_ERR_CHDIR;
  } else {
    (void)UPDTSetProgress('A', 10);
    if (RecoverInterruptedUpdate(run) && !recover_only && AnalysisPhase(run)) {
      Next next = FlashPhase(run);
      if (next == Next::kConfigure) next = ConfigurationPhase(run);
      if (next == Next::kRollBack) RollBack(run);
    }
  }
  Release(run);
  return Report(run);
}

// Moving the package's data-volume archive into place after an update.
#include <sys/stat.h>

#include <string>

#include "updater/execute.h"
#include "updater/log.h"
#include "updater/state.h"

namespace updt {

void MoveArchiveIntoPlace(const char *fn) {
  static const char kArchive[] = "hda1.tgz";
  static const char kArchiveTarget[] = "TavoUpgrade.tar.gz";
  const std::string archive = std::string(gszUpdateDir) + "/" + kArchive;
  struct stat st;
  if (stat(archive.c_str(), &st) != 0) return;
  // "--": a volume beginning with "-" is still only the target's path.
  const std::string cmd = "/bin/mv -f -- " + ShellQuote(archive) + " " +
                          ShellQuote(std::string(gszUpgradeVolume) + "/" + kArchiveTarget);
  if (RunCommand(cmd) != 0)
    UPDT_LOG("%s(%d): mv %s to %s/%s fail.", fn, __LINE__, kArchive, gszUpgradeVolume, kArchiveTarget);
}

}  // namespace updt

// Shell command lines of the backup and the roll-back. Every value put into
// a line is quoted as one shell word; the lines are run with RunCommand,
// which refuses, never cuts, a line too long for the command buffer.
#include "updater/engine.h"
#include "updater/execute.h"

namespace updt {

namespace {

std::string BackupDir(const std::string &package_dir) { return package_dir + "/" + kBackupDirName; }

std::string BackupFile(const std::string &package_dir, const std::string &entry) {
  return BackupDir(package_dir) + "/mtd_" + entry;
}

}  // namespace

std::string BackupPrepareCommand(const std::string &package_dir) {
  const std::string dir = ShellQuote(BackupDir(package_dir));
  // mkdir without -p: a directory that turns up between the removal and the
  // creation is not taken over.
  return "/bin/rm -rf -- " + dir + "; /bin/mkdir -m 0700 -- " + dir;
}

std::string BackupCommand(const std::string &device, const std::string &package_dir,
                          const std::string &entry) {
  return "/bin/dd if=" + ShellQuote(device) + " of=" + ShellQuote(BackupFile(package_dir, entry)) +
         " bs=16384";
}

std::string RestoreCommand(const std::string &package_dir, const std::string &entry,
                           const std::string &device) {
  return "/bin/dd if=" + ShellQuote(BackupFile(package_dir, entry)) + " of=" + ShellQuote(device) +
         " bs=131072";
}

}  // namespace updt

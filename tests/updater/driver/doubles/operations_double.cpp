// Test doubles of the operations the driver calls, for driver tests on a
// simulated unit.
//
// Behaviour comes from "/sim/doubles.conf", lines NAME=VALUE:
//   <Operation>=<int>       what the operation returns (default 0; for
//                           TAVOMTDGetPartitionInfo the entry count, default 3)
//   analysis.set=<flag>:<v>,...   migration flags ErrUPDTIAnalyze sets
//   msys.phase=<letter>     phase letter UPDTMSysUpdate leaves behind
// UPDTRecoverInterruptedUpdate, called at the start of every run, is
// recorded only when the file sets what it returns.
// Every call is appended to "/sim/calls.log" as one line: the operation's
// name and what it was given (UPDTBackupOldPartition adds the process
// umask).
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "updater/backup_seal.h"
#include "updater/fis.h"
#include "updater/layout.h"
#include "updater/operations.h"
#include "updater/state.h"

namespace {

// Reads the configuration afresh on every call, so a test can rewrite the file between runs, and a
// missing file gives an empty map and so every default. Trailing CR/LF is dropped and lines
// without '=' are skipped. The key is everything before the first '=', and a repeated key keeps
// its last value.
std::map<std::string, std::string> LoadConf() {
  std::map<std::string, std::string> conf;
  FILE *fp = std::fopen("/sim/doubles.conf", "re");
  if (fp == nullptr) return conf;
  char line[512];
  while (std::fgets(line, sizeof line, fp) != nullptr) {
    std::string s(line);
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    size_t eq = s.find('=');
    if (eq != std::string::npos) conf[s.substr(0, eq)] = s.substr(eq + 1);
  }
  std::fclose(fp);
  return conf;
}

std::string Conf(const char *key, const char *fallback) {
  auto conf = LoadConf();
  auto it = conf.find(key);
  return it == conf.end() ? fallback : it->second;
}

// An absent or empty value gives the fallback; otherwise the value goes through atoi, so
// "UPDTDoPatch=-1" yields -1 and a non-numeric value yields 0.
int Returns(const char *op, int fallback = 0) {
  std::string v = Conf(op, "");
  return v.empty() ? fallback : std::atoi(v.c_str());
}

// Opens and closes the log for each appended line; if it cannot be opened, the call goes
// unrecorded and the operation still proceeds.
void Record(const std::string &line) {
  FILE *fp = std::fopen("/sim/calls.log", "ae");
  if (fp == nullptr) return;
  std::fprintf(fp, "%s\n", line.c_str());
  std::fclose(fp);
}

// Looks the name up in the shared migration flag table; an unknown name gives null, and the
// analysis double then skips it.
int *FlagByName(const std::string &name) {
  for (const updt::MigrationFlag &f : updt::MigrationFlags())
    if (name == f.name) return f.flag;
  return nullptr;
}

// Joins the entry names with commas, with none before the first; a null table gives an empty
// string.
std::string FisNames(const unsigned char *fis, int count) {
  std::string names;
  for (int i = 0; fis != nullptr && i < count; ++i) {
    char name[FIS_NAME_SIZE];
    UPDTFisName(updt::FisEntry(fis, i), name);
    names += (i ? "," : "") + std::string(name);
  }
  return names;
}

// Shared by the flash-step doubles: records one line "op count names" and returns the configured
// result.
int FlashStep(const char *op, const unsigned char *fis, int count) {
  Record(std::string(op) + " " + std::to_string(count) + " " + FisNames(fis, count));
  return Returns(op);
}

}  // namespace

extern "C" {

// Records the working directory and the globals the driver set before analysis. It then applies
// each comma-separated name:value item of analysis.set to its flag, so
// "fRecoverFISDir:1,fCheckSmmspGroup:1" sets both flags to 1. Items without a colon or with an
// unknown name are ignored.
int ErrUPDTIAnalyze(void) {
  char cwd[256] = {};
  // An unreadable working directory is recorded as empty.
  if (getcwd(cwd, sizeof cwd) == nullptr) cwd[0] = '\0';
  Record(std::string("ErrUPDTIAnalyze cwd=") + cwd + " dir=" + gszUpdateDir + " junior=" +
         std::to_string(gfJunior) + " parts=" + std::to_string(gPartCount) + " fis=" + gszDevMtdPartition);
  std::string sets = Conf("analysis.set", "");
  size_t pos = 0;
  while (pos < sets.size()) {
    size_t end = sets.find(',', pos);
    if (end == std::string::npos) end = sets.size();
    std::string item = sets.substr(pos, end - pos);
    size_t colon = item.find(':');
    if (colon != std::string::npos)
      if (int *flag = FlagByName(item.substr(0, colon))) *flag = std::atoi(item.c_str() + colon + 1);
    pos = end + 1;
  }
  return Returns("ErrUPDTIAnalyze");
}

int UPDTRecoverInterruptedUpdate(void) {
  // With no entry in the file, this first call of every run leaves no trace, which keeps recorded
  // call lists free of it.
  if (Conf("UPDTRecoverInterruptedUpdate", "").empty()) return 0;
  Record(std::string("UPDTRecoverInterruptedUpdate dir=") + gszUpdateDir);
  return Returns("UPDTRecoverInterruptedUpdate");
}

int RecoverFISDirTable_K53GPlus_V284(void) {
  Record("RecoverFISDirTable_K53GPlus_V284");
  return Returns("RecoverFISDirTable_K53GPlus_V284");
}

// A null buffer only counts. In every case bytes is set to count times FIS_ENTRY_SIZE, but a
// negative configured count is returned as the error with bytes untouched. Entries are filled only
// while they fit in size.
int TAVOMTDGetPartitionInfo(const char *device, unsigned char *buf, int size, int *bytes) {
  Record(std::string("TAVOMTDGetPartitionInfo ") + device + " " + std::to_string(size));
  int count = Returns("TAVOMTDGetPartitionInfo", 3);
  if (count < 0) return count;
  *bytes = count * FIS_ENTRY_SIZE;
  if (buf != nullptr) {
    std::memset(buf, 0, static_cast<size_t>(size));
    // Entry i is named after patch info i modulo gPartCount, and its words are made from i: entry
    // 1 gets flash base 0xFFE10000, size 0x10000 and data length 0x8001.
    for (int i = 0; i < count && (i + 1) * FIS_ENTRY_SIZE <= size; ++i) {
      unsigned char *e = updt::FisEntry(buf, i);
      const char *part = gPatchInfo[i % gPartCount].part;
      std::strncpy(reinterpret_cast<char *>(e), part, FIS_NAME_SIZE - 1);
      UPDTFisPutWord(e, FIS_OFF_FLASH_BASE, 0xFFE00000u + 0x10000u * static_cast<uint32_t>(i));
      UPDTFisPutWord(e, FIS_OFF_SIZE, 0x10000u);
      UPDTFisPutWord(e, FIS_OFF_DATA_LENGTH, 0x8000u + static_cast<uint32_t>(i));
    }
  }
  return count;
}

int UPDTInitPatchInfo(const unsigned char *fis, int count) {
  return FlashStep("UPDTInitPatchInfo", fis, count);
}

int UPDTBackupOldPartition(const unsigned char *fis, int count) {
  // Like the real backup, leave a backup directory behind.
  std::string dir = std::string(gszUpdateDir) + "/b@ckup";
  // A failed mkdir, for example when the directory already exists, is ignored.
  mkdir(dir.c_str(), 0700);
  // The umask the backup's files would be made under.
  const mode_t mask = umask(0);
  umask(mask);
  char shown[16];
  std::snprintf(shown, sizeof shown, " umask=%04o", static_cast<unsigned>(mask));
  Record("UPDTBackupOldPartition " + std::to_string(count) + " " + FisNames(fis, count) + shown);
  return Returns("UPDTBackupOldPartition");
}

int UPDTDoPatch(const unsigned char *fis, int count) { return FlashStep("UPDTDoPatch", fis, count); }
int UPDTRollBack(const unsigned char *fis, int count) { return FlashStep("UPDTRollBack", fis, count); }

int UPDTMSysUpdate(char *phase) {
  // Records the phase letter received, then puts the first character of msys.phase (R by default)
  // in its place; a configured empty value leaves the letter unchanged.
  Record(std::string("UPDTMSysUpdate ") + *phase);
  std::string next = Conf("msys.phase", "R");
  if (!next.empty()) *phase = next[0];
  return Returns("UPDTMSysUpdate");
}

int UpdateFTPPassivePortRange(void) {
  Record("UpdateFTPPassivePortRange");
  return Returns("UpdateFTPPassivePortRange");
}

int UpdateRsyncdConf(void) {
  Record("UpdateRsyncdConf");
  return Returns("UpdateRsyncdConf");
}

int CheckAndUpdateRsyncdSecrets(void) {
  Record("CheckAndUpdateRsyncdSecrets");
  return Returns("CheckAndUpdateRsyncdSecrets");
}

int CheckAndUpdateSmmspGroup(void) {
  Record("CheckAndUpdateSmmspGroup");
  return Returns("CheckAndUpdateSmmspGroup");
}

int UPDTUpgradeDatabase(void) {
  Record("UPDTUpgradeDatabase");
  return Returns("UPDTUpgradeDatabase");
}

int UPDTUpdateConfig(void) {
  Record("UPDTUpdateConfig");
  return Returns("UPDTUpdateConfig");
}

// Records the value and the interface as given, for example "TAVONetSetMTUValue 1500 eth0".
int TAVONetSetMTUValue(const char *value, const char *interface_name) {
  Record(std::string("TAVONetSetMTUValue ") + value + " " + interface_name);
  return Returns("TAVONetSetMTUValue");
}

}  // extern "C"

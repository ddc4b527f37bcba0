// The old firmware's "MTUValue" setting: jumbo-frame sizes the new driver
// does not take, and the move to the per-interface key "eth0_mtu".
#include <cstring>

#include "tavosdk/conffile.h"
#include "updater/migration.h"
#include "updater/read_key.h"

namespace updt {

namespace {

constexpr char kOldKey[] = "MTUValue";
constexpr char kQuoted[] = "%s=\"%s\"\n";

// True when the settings hold "MTUValue" with a value that fits value.
bool ReadMTUValue(char (&value)[32]) { return ReadKey(kSettingsFile, kOldKey, value); }

}  // namespace

bool FixMTUValue() {
  char value[32];
  if (!ReadMTUValue(value)) return true;
  if (std::strcmp(value, "4074") == 0)
    std::strcpy(value, "4000");
  else if (std::strcmp(value, "9000") == 0)
    std::strcpy(value, "8000");
  return TLIBFileSetKeyValue(kSettingsFile, kOldKey, value, kQuoted) >= 0;
}

bool MoveMTUValueToEth0() {
  char value[32];
  if (ReadMTUValue(value) && TLIBFileSetKeyValue(kSettingsFile, "eth0_mtu", value, kQuoted) < 0) return false;
  (void)TLIBFileRemoveKey(kSettingsFile, kOldKey);
  return true;
}

}  // namespace updt

// Narrowing the FTP server's passive port range to the 1024 ports the new
// firmware accepts.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "tavosdk/conffile.h"
#include "updater/log.h"
#include "updater/migration.h"
#include "updater/operations.h"

namespace {

constexpr char kFn[] = "UpdateFTPPassivePortRange";
constexpr char kLowKey[] = "ftplowport";
constexpr char kHighKey[] = "ftphighport";
constexpr long long kMaxPorts = 1024;

// The decimal value at the start of text (after blanks, with an optional
// sign), 0 when there is none; kept within the range of an int.
long long PortValue(const char *text) {
  char *end = nullptr;
  long long v = std::strtoll(text, &end, 10);
  if (end == text) return 0;
  if (v > 0x7FFFFFFF) return 0x7FFFFFFF;
  if (v < -0x7FFFFFFF) return -0x7FFFFFFF;
  return v;
}

}  // namespace

extern "C" int UpdateFTPPassivePortRange(void) {
  char low[128] = {};
  if (TLIBFileGetKeyValue(updt::kSettingsFile, kLowKey, low, sizeof low, 0) < 0) {
    UPDT_LOG_AT(kFn, "TLIBFileGetKeyValue(SZF_TAVO_INFO, SZK_FTP_LOW_PORT) fail");
    return -1;
  }
  char high[128] = {};
  if (TLIBFileGetKeyValue(updt::kSettingsFile, kHighKey, high, sizeof high, 0) < 0) {
    UPDT_LOG_AT(kFn, "TLIBFileGetKeyValue(SZF_TAVO_INFO, SZK_FTP_HIGH_PORT) fail");
    return -1;
  }
  const long long low_port = PortValue(low);
  const long long high_port = PortValue(high);
  if (high_port - low_port + 1 <= kMaxPorts) return 0;

  char value[32];
  std::snprintf(value, sizeof value, "%lld", low_port + kMaxPorts - 1);
  if (TAVOINFOSetKeyValue(kHighKey, value) < 0) {
    UPDT_LOG_AT(kFn, "TAVOINFOSetKeyValue(SZK_FTP_HIGH_PORT, szBuf=[%s]) fail", value);
    return -1;
  }
  return 0;
}

// Analysis of a whole-system package: may it replace the running firmware,
// and which migrations does the jump need.
#include <cstdio>
#include <cstring>
#include <string>

#include "tavo/syslog.h"
#include "tavosdk/base.h"
#include "tavosdk/conffile.h"
#include "updater/analysis.h"
#include "updater/result.h"
#include "updater/state.h"
#include "updater/status.h"

namespace {

#define LOG(...) tavo::SysLog(LOG_ERR, __VA_ARGS__)

using updt::kAnalyzeWholeSystem;

constexpr char kFactorySettings[] = "/etc.defaults/tavoinfo.conf";
constexpr char kFactoryVersion[] = "/etc.defaults/VERSION";

// Reads key into buf. A missing key (or unreadable file) counts as missing;
// a value longer than the buffer counts as set and reads as empty.
template <size_t N>
bool ReadKey(const char *path, const char *key, char (&buf)[N]) {
  std::memset(buf, 0, N);
  int need = TLIBFileGetKeyValue(path, key, buf, static_cast<int>(N), 0);
  if (need > 0) return true;
  if (need < 0 && TLIBErrGet() == ERR_BUFFER_TOO_SMALL) {
    std::memset(buf, 0, N);
    return true;
  }
  return false;
}

int ReadRunningVersion(updt::VersionKeys *old_keys, updt::VersionNumbers *old_v) {
  if (!ReadKey(kFactorySettings, "unique", old_keys->unique)) return UPDT_ERR_READ_MOD;
  if (!ReadKey(kFactoryVersion, "majorversion", old_keys->major)) {
    LOG("%s(%d): fail to read major version", kAnalyzeWholeSystem, __LINE__);
    return UPDT_ERR_READ_VER;
  }
  if (!ReadKey(kFactoryVersion, "minorversion", old_keys->minor)) {
    LOG("%s(%d): fail to read minor version", kAnalyzeWholeSystem, __LINE__);
    return UPDT_ERR_READ_VER;
  }
  if (!ReadKey(kFactoryVersion, "buildphase", old_keys->phase)) {
    LOG("%s(%d): fail to read buildphase", kAnalyzeWholeSystem, __LINE__);
    return UPDT_ERR_READ_VER;
  }
  if (!ReadKey(kFactoryVersion, "buildnumber", old_keys->build)) {
    LOG("%s(%d): fail to read buildnumber", kAnalyzeWholeSystem, __LINE__);
    return UPDT_ERR_READ_VER;
  }
  *old_v = updt::ParseVersion(*old_keys);
  if (old_v->major == 0 || old_v->build == 0) {
    LOG("%s(%d): buildnumber or major version == 0", kAnalyzeWholeSystem, __LINE__);
    return UPDT_ERR_READ_VER;
  }
  return UPDT_SUCCESS;
}

int ReadPackageVersion(const char *path, updt::VersionKeys *new_keys, updt::VersionNumbers *new_v) {
  if (!ReadKey(path, "unique", new_keys->unique)) return UPDT_ERR_READ_PATCH_MOD;
  if (!ReadKey(path, "majorversion", new_keys->major)) {
    LOG("%s(%d): fail to read new major version", kAnalyzeWholeSystem, __LINE__);
    return UPDT_ERR_READ_PATCH_VER;
  }
  if (!ReadKey(path, "minorversion", new_keys->minor)) {
    LOG("%s(%d): fail to read new minor version", kAnalyzeWholeSystem, __LINE__);
    return UPDT_ERR_READ_PATCH_VER;
  }
  if (!ReadKey(path, "buildphase", new_keys->phase)) {
    LOG("%s(%d): fail to read new build phase", kAnalyzeWholeSystem, __LINE__);
    return UPDT_ERR_READ_PATCH_VER;
  }
  if (!ReadKey(path, "buildnumber", new_keys->build)) {
    LOG("%s(%d): fail to read new build number", kAnalyzeWholeSystem, __LINE__);
    return UPDT_ERR_READ_PATCH_VER;
  }
  *new_v = updt::ParseVersion(*new_keys);
  if (new_v->major == 0 || new_v->build == 0) {
    LOG("%s(%d): buildnumber or major version == 0", kAnalyzeWholeSystem, __LINE__);
    return UPDT_ERR_READ_PATCH_VER;
  }
  return UPDT_SUCCESS;
}

// Units of major 1 up to build 42 predate model identifiers that can be
// compared; every later unit takes only packages of its own model.
int CheckModel(const updt::VersionKeys &old_keys, const updt::VersionNumbers &old_v,
               const updt::VersionKeys &new_keys) {
  bool checked = old_v.major > 1 || (old_v.major == 1 && old_v.build > 42);
  if (!checked) return UPDT_SUCCESS;
  if (old_keys.unique[0] != '\0' && new_keys.unique[0] != '\0' &&
      updt::SameModel(old_keys.unique, new_keys.unique))
    return UPDT_SUCCESS;
  LOG("%s(%d): szOrgCompany = [%s], szNewCompany=[%s]", kAnalyzeWholeSystem, __LINE__, old_keys.unique,
      new_keys.unique);
  return UPDT_ERR_COMPANY;
}

void LogUpgrade(const updt::VersionKeys &o, const updt::VersionKeys &n) {
  char line[160];
  std::snprintf(line, sizeof line, "Upgrade from version %s.%s.%s.%s to version %s.%s.%s.%s", o.major,
                o.minor, o.phase, o.build, n.major, n.minor, n.phase, n.build);
  UPDTLog(line);
}

}  // namespace

extern "C" int ErrUPDTIAnalyze_WholeSystem(void) {
  std::string package_version = std::string(gszUpdateDir) + "/VERSION";
  if (!updt::IsPackageFilePresent(package_version)) {
    LOG("%s(%d): the file [%s]", kAnalyzeWholeSystem, __LINE__, package_version.c_str());
    return UPDT_ERR_READ_PATCH_VER;
  }

  updt::VersionKeys old_keys, new_keys;
  updt::VersionNumbers old_v, new_v;
  int rc = ReadRunningVersion(&old_keys, &old_v);
  if (rc == UPDT_SUCCESS) rc = ReadPackageVersion(package_version.c_str(), &new_keys, &new_v);
  if (rc != UPDT_SUCCESS) return rc;

  updt::UpgradeRule rule = updt::CheckUpgradeRule(old_keys, old_v, new_v);
  if (rule.result != UPDT_SUCCESS) return rule.result;

  rc = CheckModel(old_keys, old_v, new_keys);
  if (rc != UPDT_SUCCESS) return rc;

  updt::SetMigrationFlags(old_keys, old_v, rule.cross_major, new_keys.unique);
  if (fResetWriteable) {
    rc = updt::CheckWriteablePartition();
    if (rc != UPDT_SUCCESS) return rc;
  }

  LogUpgrade(old_keys, new_keys);
  return UPDT_SUCCESS;
}

// Analysis of a whole-system package: may it replace the running firmware,
// and which migrations does the jump need.
#include <cstdio>
#include <cstring>
#include <span>
#include <string>

#include "tavosdk/base.h"
#include "updater/analysis.h"
#include "updater/log.h"
#include "updater/read_key.h"
#include "updater/result.h"
#include "updater/state.h"
#include "updater/status.h"

namespace {

using updt::kAnalyzeWholeSystem;

constexpr char kFactorySettings[] = "/etc.defaults/tavoinfo.conf";
constexpr char kFactoryVersion[] = "/etc.defaults/VERSION";

// The five version keys: "unique" from the settings file, the four
// version numbers from the version file, each with what is logged when it
// is missing from the running firmware or from the package ("unique" is
// reported by its own result instead).
struct VersionKeyRow {
  const char *key;
  std::span<char> (*field)(updt::VersionKeys &);
  const char *running_missing;
  const char *package_missing;
};

constexpr VersionKeyRow kVersionKeyRows[] = {
    {"unique", [](updt::VersionKeys &k) { return std::span<char>(k.unique); }, nullptr, nullptr},
    {"majorversion", [](updt::VersionKeys &k) { return std::span<char>(k.major); },
     "fail to read major version", "fail to read new major version"},
    {"minorversion", [](updt::VersionKeys &k) { return std::span<char>(k.minor); },
     "fail to read minor version", "fail to read new minor version"},
    {"buildphase", [](updt::VersionKeys &k) { return std::span<char>(k.phase); }, "fail to read buildphase",
     "fail to read new build phase"},
    {"buildnumber", [](updt::VersionKeys &k) { return std::span<char>(k.build); }, "fail to read buildnumber",
     "fail to read new build number"},
};

// Where a set of version keys comes from, and the results for a missing
// model and a missing or zero version.
struct VersionSource {
  const char *settings;
  const char *version;
  bool package;
  int missing_model;
  int missing_version;
};

// Reads the version keys of source into *keys and their numbers into *v.
// UPDT_SUCCESS, or source's result for what is missing (a version whose
// major or build number is 0 counts as missing).
int ReadVersion(const VersionSource &source, updt::VersionKeys *keys, updt::VersionNumbers *v) {
  for (const VersionKeyRow &row : kVersionKeyRows) {
    std::span<char> field = row.field(*keys);
    const bool is_model = row.running_missing == nullptr;
    const char *path = is_model ? source.settings : source.version;
    if (updt::ReadKey(path, row.key, field.data(), field.size(), updt::TooLongValue::kEmpty)) continue;
    if (is_model) return source.missing_model;
    UPDT_LOG("%s(%d): %s", kAnalyzeWholeSystem, __LINE__,
             source.package ? row.package_missing : row.running_missing);
    return source.missing_version;
  }
  *v = updt::ParseVersion(*keys);
  if (v->major == 0 || v->build == 0) {
    UPDT_LOG("%s(%d): buildnumber or major version == 0", kAnalyzeWholeSystem, __LINE__);
    return source.missing_version;
  }
  return UPDT_SUCCESS;
}

int ReadRunningVersion(updt::VersionKeys *old_keys, updt::VersionNumbers *old_v) {
  return ReadVersion({kFactorySettings, kFactoryVersion, false, UPDT_ERR_READ_MOD, UPDT_ERR_READ_VER},
                     old_keys, old_v);
}

int ReadPackageVersion(const char *path, updt::VersionKeys *new_keys, updt::VersionNumbers *new_v) {
  return ReadVersion({path, path, true, UPDT_ERR_READ_PATCH_MOD, UPDT_ERR_READ_PATCH_VER}, new_keys, new_v);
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
  UPDT_LOG("%s(%d): szOrgCompany = [%s], szNewCompany=[%s]", kAnalyzeWholeSystem, __LINE__, old_keys.unique,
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
    UPDT_LOG("%s(%d): the file [%s]", kAnalyzeWholeSystem, __LINE__, package_version.c_str());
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

// Version numbers of a build and the rule that decides whether a package's
// build may replace the running one.
#include <strings.h>
#include <climits>
#include <cstring>

#include "updater/analysis.h"
#include "updater/log.h"
#include "updater/result.h"

namespace updt {

namespace {

struct DevLevel {
  const char *prefix;
  int level;
};

// Build phases that are not numbers name a development level.
constexpr DevLevel kDevLevels[] = {{"alpha", 1}, {"beta", 2}, {"rc", 3}};

void ParseDevLevel(const char *phase, VersionNumbers *v) {
  for (const DevLevel &d : kDevLevels) {
    size_t n = std::strlen(d.prefix);
    if (strncasecmp(phase, d.prefix, n) == 0) {
      v->dev_level = d.level;
      v->sub_level = LeadingNumber(phase + n);
      return;
    }
  }
}

int CompareBuildNumbers(const VersionNumbers &old_v, const VersionNumbers &new_v) {
  if (new_v.build > old_v.build) return UPDT_SUCCESS;
  UPDT_LOG("%s(%d): orgBuildNumber = %lld, newBuildNumber=%lld", kAnalyzeWholeSystem, __LINE__, old_v.build,
           new_v.build);
  return UPDT_ERR_VERSION;
}

}  // namespace

long long LeadingNumber(const char *text) {
  long long value = 0;
  for (; *text >= '0' && *text <= '9'; ++text) {
    int digit = *text - '0';
    if (value > (LLONG_MAX - digit) / 10) return LLONG_MAX;
    value = value * 10 + digit;
  }
  return value;
}

VersionNumbers ParseVersion(const VersionKeys &keys) {
  VersionNumbers v;
  v.major = LeadingNumber(keys.major);
  v.minor = LeadingNumber(keys.minor);
  v.phase = LeadingNumber(keys.phase);
  v.build = LeadingNumber(keys.build);
  ParseDevLevel(keys.phase, &v);
  return v;
}

UpgradeRule CheckUpgradeRule(const VersionKeys &old_keys, const VersionNumbers &old_v,
                             const VersionNumbers &new_v) {
  // Units whose identifier begins with "zov" may move from major 1 to 2
  // whatever the rest of the version says.
  if (strncasecmp(old_keys.unique, "zov", 3) == 0 && old_v.major == 1 && new_v.major == 2) {
    UPDT_LOG("%s(%d): Skip OS build version checking...", kAnalyzeWholeSystem, __LINE__);
    return {UPDT_SUCCESS, true};
  }
  if (old_v.major != 2 || new_v.major != 2) {
    UPDT_LOG("%s(%d): orgMajorVersion=%lld, newMajorVersion=%lld", kAnalyzeWholeSystem, __LINE__, old_v.major,
             new_v.major);
    return {UPDT_ERR_PATCH, false};
  }
  if (old_v.minor != new_v.minor) {
    UPDT_LOG("%s(%d): orgMinor=%lld, newMinor=%lld", kAnalyzeWholeSystem, __LINE__, old_v.minor, new_v.minor);
    return {UPDT_ERR_VERSION, false};
  }
  if (new_v.phase > old_v.phase) return {UPDT_SUCCESS, false};
  if (new_v.phase < old_v.phase) return {UPDT_ERR_VERSION, false};
  if (old_v.phase != 0) return {CompareBuildNumbers(old_v, new_v), false};

  // Both phases are development levels.
  if (old_v.dev_level == 0 || new_v.dev_level == 0 || old_v.dev_level > new_v.dev_level) {
    UPDT_LOG("%s(%d): orgDevLvl = %d, newDevLvl=%d", kAnalyzeWholeSystem, __LINE__, old_v.dev_level,
             new_v.dev_level);
    return {UPDT_ERR_VERSION, false};
  }
  // A higher level is accepted whatever the build numbers; the package
  // still has to pass the model check and the rest like any other.
  if (new_v.dev_level > old_v.dev_level) return {UPDT_SUCCESS, false};
  if (old_v.sub_level > new_v.sub_level) {
    UPDT_LOG("%s(%d): orgSubLvl = %lld, newSubLvl=%lld", kAnalyzeWholeSystem, __LINE__, old_v.sub_level,
             new_v.sub_level);
    return {UPDT_ERR_VERSION, false};
  }
  return {CompareBuildNumbers(old_v, new_v), false};
}

bool SameModel(const char *a, const char *b) { return strncasecmp(a, b, 32) == 0; }

}  // namespace updt

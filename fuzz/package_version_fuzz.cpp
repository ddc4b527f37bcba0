// The update package's VERSION file as the analysis reads it: the model
// ("unique") and the four version keys, each into the buffer of its
// setting, their numbers, the upgrade rule against a running build and the
// model comparison. Invariants: every key is read NUL-terminated into its
// exact buffer, never past it; the numbers are never negative; the rule
// ends in one of its results, and a build never upgrades to itself.
#include "fuzz_support.h"
#include "updater/analysis.h"
#include "updater/read_key.h"
#include "updater/result.h"

namespace {

struct Row {
  const char *key;
  char *(*field)(updt::VersionKeys &);
  size_t size;
};

const Row kRows[] = {
    {"unique", [](updt::VersionKeys &k) { return k.unique; }, sizeof(updt::VersionKeys::unique)},
    {"majorversion", [](updt::VersionKeys &k) { return k.major; }, sizeof(updt::VersionKeys::major)},
    {"minorversion", [](updt::VersionKeys &k) { return k.minor; }, sizeof(updt::VersionKeys::minor)},
    {"buildphase", [](updt::VersionKeys &k) { return k.phase; }, sizeof(updt::VersionKeys::phase)},
    {"buildnumber", [](updt::VersionKeys &k) { return k.build; }, sizeof(updt::VersionKeys::build)},
};

// The keys of the file at path, as the analysis reads them (a value too
// long for its buffer reads as empty). False when one is missing.
bool ReadKeys(const std::string &path, updt::VersionKeys *keys) {
  for (const Row &row : kRows) {
    fuzz::Canary buf(row.size);
    const bool ok = updt::ReadKey(path.c_str(), row.key, buf.data(), row.size, updt::TooLongValue::kEmpty);
    FUZZ_CHECK(buf.Intact() && buf.Terminated());
    if (!ok) FUZZ_CHECK(buf.data()[0] == '\0');
    std::memcpy(row.field(*keys), buf.data(), row.size);
    if (!ok) return false;
  }
  return true;
}

void CheckNumbers(const updt::VersionNumbers &v) {
  FUZZ_CHECK(v.major >= 0 && v.minor >= 0 && v.phase >= 0 && v.build >= 0 && v.sub_level >= 0);
  FUZZ_CHECK(v.dev_level >= 0 && v.dev_level <= 3);
}

bool KnownResult(int r) { return r == UPDT_SUCCESS || r == UPDT_ERR_VERSION || r == UPDT_ERR_PATCH; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string path = fuzz::Path("VERSION");
  fuzz::WriteFile(path, std::string_view(reinterpret_cast<const char *>(data), size));
  updt::VersionKeys pkg;
  if (!ReadKeys(path, &pkg)) return 0;
  const updt::VersionNumbers pkg_v = updt::ParseVersion(pkg);
  CheckNumbers(pkg_v);

  // A running build of each major, against the package and the other way.
  static const char *const kRunning[][5] = {
      {"tavo_x86_ds101", "1", "0", "0", "40"},
      {"tavo_x86_ds101", "2", "0", "3", "450"},
      {"zov", "1", "1", "rc2", "900"},
  };
  for (const auto &r : kRunning) {
    updt::VersionKeys run;
    std::snprintf(run.unique, sizeof run.unique, "%s", r[0]);
    std::snprintf(run.major, sizeof run.major, "%s", r[1]);
    std::snprintf(run.minor, sizeof run.minor, "%s", r[2]);
    std::snprintf(run.phase, sizeof run.phase, "%s", r[3]);
    std::snprintf(run.build, sizeof run.build, "%s", r[4]);
    const updt::VersionNumbers run_v = updt::ParseVersion(run);
    FUZZ_CHECK(KnownResult(updt::CheckUpgradeRule(run, run_v, pkg_v).result));
    FUZZ_CHECK(KnownResult(updt::CheckUpgradeRule(pkg, pkg_v, run_v).result));
    FUZZ_CHECK(updt::SameModel(run.unique, pkg.unique) == updt::SameModel(pkg.unique, run.unique));
  }
  FUZZ_CHECK(updt::CheckUpgradeRule(pkg, pkg_v, pkg_v).result != UPDT_SUCCESS);
  FUZZ_CHECK(updt::SameModel(pkg.unique, pkg.unique));
  return 0;
}

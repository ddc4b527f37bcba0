// Checks made before the writeable partition of an old unit is reset: the
// default file system key and the room left on "/writeable".
#include <sys/statvfs.h>
#include <cstring>

#include "tavosdk/base.h"
#include "tavosdk/conffile.h"
#include "updater/analysis.h"
#include "updater/log.h"
#include "updater/read_key.h"
#include "updater/result.h"

namespace updt {

namespace {

constexpr char kSettings[] = "/etc/tavoinfo.conf";
constexpr char kFactorySettings[] = "/etc.defaults/tavoinfo.conf";
constexpr char kKey[] = "defaultfs";
constexpr char kFallbackFs[] = "reiserfs";
constexpr unsigned long long kMiB = 1024 * 1024;

// A value that does not fit its buffer still counts as set (and reads as
// empty), like every other key the analysis reads.
bool HasDefaultFs(const char *path, char (&buf)[80]) {
  return updt::ReadKey(path, kKey, buf, updt::TooLongValue::kEmpty);
}

int FillInDefaultFs() {
  char value[80];
  if (HasDefaultFs(kSettings, value)) return UPDT_SUCCESS;
  UPDT_LOG("%s:%d(%s): can not get [%s] in [%s]", "updater", __LINE__, kAnalyzeWholeSystem, kKey, kSettings);
  if (!HasDefaultFs(kFactorySettings, value)) {
    UPDT_LOG("%s:%d(%s): can not get [%s] in [%s]", "updater", __LINE__, kAnalyzeWholeSystem, kKey,
             kFactorySettings);
    std::strcpy(value, kFallbackFs);
  }
  if (TLIBFileSetKeyValue(kSettings, kKey, value, "%s=\"%s\"\n") < 0) {
    UPDT_LOG("%s:%d(%s): can not set [%s=%s] to %s", "updater", __LINE__, kAnalyzeWholeSystem, kKey, value,
             kSettings);
    return UPDT_ERR_DEFAULTFS;
  }
  return UPDT_SUCCESS;
}

// More than 1 MiB (whole MiB, rounded down) must be left for ordinary users;
// unreadable statistics skip the check.
int CheckFreeSpace() {
  struct statvfs st;
  if (statvfs("/writeable", &st) != 0) return UPDT_SUCCESS;
  unsigned long long block = st.f_frsize != 0 ? st.f_frsize : st.f_bsize;
  unsigned long long free_mib = block * st.f_bavail / kMiB;
  return free_mib > 1 ? UPDT_SUCCESS : UPDT_ERR_NO_MEMORY;
}

}  // namespace

int CheckWriteablePartition() {
  int rc = FillInDefaultFs();
  if (rc != UPDT_SUCCESS) return rc;
  return CheckFreeSpace();
}

}  // namespace updt

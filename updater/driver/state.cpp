// Process-wide state of an update run.
#include "updater/state.h"

extern "C" {

char gszUpgradeVolume[32];
char gszUpdateDir[256];
int gfGroupUpdate;
int gfJunior;

// UPDT_MIGRATION_FLAGS expands the given macro once per flag, so each flag becomes an int global
// holding its start value.
#define UPDT_DEFINE_MIGRATION_FLAG(name, start) int name = start;
UPDT_MIGRATION_FLAGS(UPDT_DEFINE_MIGRATION_FLAG)
#undef UPDT_DEFINE_MIGRATION_FLAG

}  // extern "C"

namespace updt {

std::span<const MigrationFlag> MigrationFlags() {
// The same list gives one row per flag: its name as a string, the address of the global above, and
// its start value. The table is built once.
#define UPDT_MIGRATION_FLAG_ROW(name, start) {#name, &name, start},
  static const MigrationFlag kFlags[] = {UPDT_MIGRATION_FLAGS(UPDT_MIGRATION_FLAG_ROW)};
#undef UPDT_MIGRATION_FLAG_ROW
  return kFlags;
}

}  // namespace updt

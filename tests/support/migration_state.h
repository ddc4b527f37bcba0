// The updater's process-wide run state, as tests of the analysis and the
// migration set it up: migration flags at their start values, the volume.
#ifndef TESTS_UPDATER_MIGRATION_STATE_H
#define TESTS_UPDATER_MIGRATION_STATE_H

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "updater/state.h"

namespace updater_test {

// Every migration flag back to its start value (0, fDriverBuffer 1).
inline void ResetFlags() {
  for (const updt::MigrationFlag &f : updt::MigrationFlags()) *f.flag = f.start;
}

// Makes volume the data volume (as "-v volume" would).
inline void SetVolume(const std::string &volume) {
  ASSERT_LT(volume.size(), sizeof gszUpgradeVolume);
  std::memset(gszUpgradeVolume, 0, sizeof gszUpgradeVolume);
  std::memcpy(gszUpgradeVolume, volume.data(), volume.size());
}

}  // namespace updater_test

#endif

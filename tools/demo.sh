#!/usr/bin/env bash
# The main job, shown: builds everything, creates a simulated ordinary unit,
# builds an update package for it and runs the updater on it while showing
# the progress file as the management interface would, then the result by
# its name and the update log. Needs root.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=$here/build
unit_dir=$build/demo-unit

bash "$here/tools/setup.sh"
cmake -S "$here" -B "$build" >/dev/null
cmake --build "$build" -j "$(nproc)" --target updater update-monitor unit-syslogd flashsim flashsim-image

export TAVO_BUILD_DIR=$build
"$here/tools/unit" destroy "$unit_dir" 2>/dev/null || true
"$here/tools/unit" create "$unit_dir" --kind ordinary --version 2.0.3.600 --flash
"$here/tools/unit" package "$unit_dir" --version 2.0.3.601 --image zImage=1048576 --image rd.bin=2097152

echo "Updating the unit in $unit_dir:"
status=0
"$here/tools/unit" run "$unit_dir" -- "$build/bin/update-monitor" -- /volume1/upd@te/updater || status=$?
echo "updater exit status: $status (the unit's files: tools/unit read $unit_dir PATH;" \
  "system log: tools/unit syslog $unit_dir)"

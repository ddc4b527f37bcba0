#!/usr/bin/env bash
# The main job, shown: builds everything, creates a simulated ordinary unit
# of build 2.0.3.450 with flash and its database server, builds an update
# package for it and runs the updater on it while showing the progress file
# as the management interface would, then the result by its name, the update
# log, and the unit's databases before and after with the commands the
# update ran on them. Needs root.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=$here/build
unit_dir=$build/demo-unit

bash "$here/tools/setup.sh"
cmake -S "$here" -B "$build" >/dev/null
cmake --build "$build" -j "$(nproc)" --target updater update-monitor unit-syslogd unit-view flashsim flashsim-image

export TAVO_BUILD_DIR=$build
"$here/tools/unit" destroy "$unit_dir" 2>/dev/null || true
"$here/tools/unit" create "$unit_dir" --kind ordinary --version 2.0.3.450 --flash --pgsql
"$here/tools/unit" package "$unit_dir" --version 2.0.3.601 --image zImage=1048576 --image rd.bin=2097152

# What the unit's database server holds.
databases() { "$here/tools/unit" run "$unit_dir" -- "$here/tools/unit.d/pgsql/show"; }

echo "The unit's databases before the update (build 2.0.3.450):"
databases

echo "Updating the unit in $unit_dir:"
status=0
"$here/tools/unit" run "$unit_dir" -- "$build/bin/update-monitor" -- /volume1/upd@te/updater || status=$?

echo "The unit's databases after the update:"
databases
echo "Database commands of the update, as the unit's tools recorded them:"
"$here/tools/unit" syslog "$unit_dir" |
  sed -n 's/^[a-z]* \(pgsql-client\|tavoindex\): /  /p; s/^err .*\(Update photo db.*\)/  \1/p'
echo "updater exit status: $status (the unit's files: tools/unit read $unit_dir PATH;" \
  "system log: tools/unit syslog $unit_dir)"

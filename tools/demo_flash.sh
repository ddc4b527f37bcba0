#!/usr/bin/env bash
# Two flash updates, shown: a disk-on-chip unit updated with an image that
# outgrows its partition (the chip is repartitioned), and an ordinary NOR
# unit whose power is cut in the middle of its update: its next start
# restores the flash from the sealed backup and the update then runs
# through. Prints the flash tables before and after, the update logs and the
# results. Needs root.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${TAVO_BUILD_DIR:-$here/build}
unit=$here/tools/unit

bash "$here/tools/setup.sh"
cmake -S "$here" -B "$build" >/dev/null
cmake --build "$build" -j "$(nproc)" --target updater update-monitor unit-syslogd unit-view flashsim flashsim-image
export TAVO_BUILD_DIR=$build

# dd's record counts (the backup and the disk-on-chip writes) left out.
quiet_dd() { grep -Ev '^[0-9]+\+[0-9]+ records (in|out)$|^[0-9]+ bytes .* copied' >&2 || true; }

run_update() { # unit dir, then updater options; prints the exit status
  local status=0
  "$unit" run "$1" -- "$build/bin/update-monitor" -- /volume1/upd@te/updater "${@:2}" 2> >(quiet_dd) ||
    status=$?
  echo "updater exit status: $status"
}

echo "== A disk-on-chip unit: zImage grows from 96 to 104 units of 16 KiB"
doc=$build/demo-doc
"$unit" destroy "$doc" 2>/dev/null || true
"$unit" create "$doc" --kind doc --flash
"$unit" package "$doc" --image zImage=1700000 --image rd.bin=2500000
echo "The chip's partitions before (name, start, size, data length):"
"$unit" flash "$doc" dir
run_update "$doc"
echo "The chip's partitions after:"
"$unit" flash "$doc" dir
echo "Update log:"
"$unit" updatelog "$doc"

echo
echo "== An ordinary NOR unit: the power fails 3 MB into the update"
nor=$build/demo-power-cut
"$unit" destroy "$nor" 2>/dev/null || true
"$unit" create "$nor" --kind ordinary --flash
"$unit" package "$nor" --image zImage=1700000 --image rd.bin=2500000
# The simulator cuts the power once 3 000 000 bytes have been written or
# erased: the updater and what it started are killed on the spot.
"$unit" run "$nor" -- sh -c 'echo "power_cut 3000000 * upto updater on any" >/sim/flash/faults.conf'
status=0
"$unit" run "$nor" -- /volume1/upd@te/updater 2> >(quiet_dd) || status=$?
echo "updater exit status: $status (killed by the power cut)"
echo "What the cut left: the FIS directory and the sealed backup"
"$unit" flash "$nor" dir || echo "(the directory cannot be read)"
"$unit" read "$nor" /volume1/upd@te/b@ckup/sealed
"$unit" run "$nor" -- sh -c ': >/sim/flash/faults.conf'
echo "The unit restarts and the update is run again:"
run_update "$nor"
echo "The FIS directory after:"
"$unit" flash "$nor" dir
echo "Update log (both runs):"
"$unit" updatelog "$nor"
echo "(the units stay in $doc and $nor: tools/unit syslog DIR shows their system logs)"

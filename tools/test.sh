#!/usr/bin/env bash
# Builds and runs every test: the style check, the normal build (warnings are
# errors), then the tests of the project's own code built with
# AddressSanitizer and UndefinedBehaviorSanitizer. Installs what is missing
# first. Needs root (tests that use the appliance's fixed paths run in
# simulated units, which are mount and network namespaces).
#
# Cases on the host run with one job per core; cases in simulated units
# mostly wait (for units, flash, servers), so they run with more jobs
# (SIM_JOBS, default four per core). The sanitizer pass leaves out the tests
# of the test tools themselves (the unit tool and the flash simulator).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
jobs=${JOBS:-$(nproc)}
sim_jobs=${SIM_JOBS:-$((jobs * 4))}

bash "$here/tools/setup.sh"

echo "== style"
bash "$here/tools/check_style.sh"

run_suite() {
  local dir=$1 exclude=$2
  shift 2
  cmake -S "$here" -B "$dir" -DTAVO_WERROR=ON "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
  local ctest_args=(--output-on-failure --test-dir "$dir")
  [ -z "$exclude" ] || ctest_args+=(-LE "$exclude")
  local status=0
  ctest "${ctest_args[@]}" -j "$jobs" -L '\.host$' || status=1
  ctest "${ctest_args[@]}" -j "$sim_jobs" -L '\.sim$' || status=1
  return $status
}

start=$SECONDS
echo "== tests"
run_suite "$here/build" ""
echo "== tests under AddressSanitizer and UndefinedBehaviorSanitizer"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  run_suite "$here/build-asan" '^tools\.' -DTAVO_SANITIZE=ON -DTAVO_BUILD_BENCH=OFF
echo "== all tests passed in $(((SECONDS - start) / 60)) min $(((SECONDS - start) % 60)) s"

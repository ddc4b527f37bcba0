#!/usr/bin/env bash
# Builds and runs every test: the style check, the normal build (warnings are
# errors) and its tests, the tests of the project's own code built with
# AddressSanitizer and UndefinedBehaviorSanitizer, the bounded runs for other
# processors (tools/cross.sh all quick: 32-bit ARM and big-endian s390x under
# qemu-user) and the bounded fuzz run (tools/fuzz.sh). Installs what is
# missing first. Needs root (tests that use the appliance's fixed paths run
# in simulated units, which are mount and network namespaces).
#
# Cases on the host run with one job per core; cases in simulated units
# mostly wait (for units, flash, servers), so they run with more jobs
# (SIM_JOBS, default four per core). The sanitizer pass leaves out the tests
# of the test tools themselves (the unit tool and the flash simulator).
#
# The fuzzing build with its bounded run, then the cross builds with their
# quick runs, go beside the tests of this machine's builds, at a lower
# priority (nice): those tests leave part of the processors idle while they
# wait, and the work beside takes that part (the fuzz run is bounded by time,
# so it goes first, while the tests still run). Their output goes to
# build-logs/beside.log and build-logs/fuzz.log, shown at the end. Every
# phase runs even when an earlier one failed; the script exits 1 when any
# failed and prints the time each phase took.
set -uo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
jobs=${JOBS:-$(nproc)}
sim_jobs=${SIM_JOBS:-$((jobs * 4))}
fuzz_seconds=${FUZZ_SECONDS:-5}
logs=$here/build-logs
start=$SECONDS
summary=()
failed=()

# phase <name> <command...>: runs one phase, records its time and outcome.
phase() {
  local name=$1 began=$SECONDS rc=0
  shift
  echo "== $name"
  "$@" || rc=$?
  summary+=("$(printf '%-34s %5d s  %s' "$name" $((SECONDS - began)) "$([ $rc -eq 0 ] && echo ok || echo FAILED)")")
  [ $rc -eq 0 ] || failed+=("$name")
  return $rc
}

configure_build() {
  local dir=$1
  shift
  cmake -S "$here" -B "$dir" -DTAVO_WERROR=ON "$@" >/dev/null && cmake --build "$dir" -j "$jobs"
}

run_tests() {
  local dir=$1 label=$2 exclude=$3 n=$4
  local args=(--output-on-failure --test-dir "$dir" -j "$n" -L "$label")
  [ -z "$exclude" ] || args+=(-LE "$exclude")
  ctest "${args[@]}"
}

# The fuzzing build and its bounded run (output in fuzz.log, its status and
# time in fuzz.status), then the cross builds and their quick runs.
beside() {
  local rc=0 began=$SECONDS fuzz_rc=0
  nice -n 10 bash "$here/tools/fuzz.sh" "$fuzz_seconds" >"$logs/fuzz.log" 2>&1 || fuzz_rc=$?
  echo "$fuzz_rc $((SECONDS - began))" >"$logs/fuzz.status"
  TAVO_HOST_BUILD=$here/build nice -n 10 bash "$here/tools/cross.sh" all quick || rc=1
  return $rc
}

set -e
bash "$here/tools/setup.sh"
bash "$here/tools/setup_cross.sh"
bash "$here/tools/setup_fuzz.sh"
set +e
summary+=("$(printf '%-34s %5d s' "setup" $((SECONDS - start)))")

phase "style" bash "$here/tools/check_style.sh"

if phase "build" configure_build "$here/build"; then
  mkdir -p "$logs"
  rm -f "$logs/fuzz.log" "$logs/fuzz.status"
  beside_began=$SECONDS
  beside >"$logs/beside.log" 2>&1 &
  beside_pid=$!
  phase "tests on the host" run_tests "$here/build" '\.host$' "" "$jobs"
  phase "tests in units" run_tests "$here/build" '\.sim$' "" "$sim_jobs"
else
  beside_pid=""
fi

export ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1
if phase "sanitizer build" configure_build "$here/build-asan" -DTAVO_SANITIZE=ON -DTAVO_BUILD_BENCH=OFF; then
  phase "sanitizer tests on the host" run_tests "$here/build-asan" '\.host$' '^tools\.' "$jobs"
  phase "sanitizer tests in units" run_tests "$here/build-asan" '\.sim$' '^tools\.' "$sim_jobs"
fi
unset ASAN_OPTIONS UBSAN_OPTIONS

if [ -n "$beside_pid" ]; then
  echo "== fuzzing and other processors (beside the tests; build-logs/fuzz.log, build-logs/beside.log)"
  rc=0
  wait "$beside_pid" || rc=$?
  fuzz_rc=1 fuzz_time=0
  [ ! -f "$logs/fuzz.status" ] || read -r fuzz_rc fuzz_time <"$logs/fuzz.status"
  [ ! -f "$logs/fuzz.log" ] || cat "$logs/fuzz.log"
  summary+=("$(printf '%-34s %5d s  %s' "fuzzing build, ${fuzz_seconds} s per harness" "$fuzz_time" \
    "$([ "$fuzz_rc" = 0 ] && echo ok || echo FAILED)")")
  [ "$fuzz_rc" = 0 ] || failed+=("fuzzing")
  if [ $rc -eq 0 ]; then grep '^cross: ' "$logs/beside.log"; else cat "$logs/beside.log"; fi
  summary+=("$(printf '%-34s %5d s  %s' "other processors" $((SECONDS - beside_began - fuzz_time)) \
    "$([ $rc -eq 0 ] && echo ok || echo FAILED)")")
  [ $rc -eq 0 ] || failed+=("other processors")
fi

echo "== time per phase"
printf '%s\n' "${summary[@]}"
echo "== total $(((SECONDS - start) / 60)) min $(((SECONDS - start) % 60)) s"
if ((${#failed[@]})); then
  echo "== FAILED: ${failed[*]}"
  exit 1
fi
echo "== all tests passed"

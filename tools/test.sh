#!/usr/bin/env bash
# Builds and runs every test: the normal build, then the same tests built
# with AddressSanitizer and UndefinedBehaviorSanitizer. Installs what is
# missing first. Needs root (tests that use the appliance's fixed paths run
# in simulated units, which are mount and network namespaces).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
jobs=${JOBS:-$(nproc)}

bash "$here/tools/setup.sh"

run_suite() {
  local dir=$1; shift
  cmake -S "$here" -B "$dir" "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
  (cd "$dir" && ctest -j "$jobs" --output-on-failure)
}

echo "== tests"
run_suite "$here/build"
echo "== tests under AddressSanitizer and UndefinedBehaviorSanitizer"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  run_suite "$here/build-asan" -DTAVO_SANITIZE=ON -DTAVO_BUILD_BENCH=OFF

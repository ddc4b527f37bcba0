#!/usr/bin/env bash
# Runs the libFuzzer harnesses of fuzz/ (see README.md, "Fuzzing").
#
#   tools/fuzz.sh [seconds-per-harness] [harness...]
#   tools/fuzz.sh --build-only
#
# Builds the harnesses in build-fuzz (clang, -DTAVO_FUZZ=ON) when needed,
# then runs each harness (all by default) for the given time (default 10 s;
# CI runs 5 s each; 600 s is the long run), as many at once as there are
# cores (FUZZ_JOBS). Each harness starts from a copy of its
# seed corpus fuzz/corpus/<harness>/ in build-fuzz/fuzz-run/<harness>/corpus
# (the tree's corpus is never changed by a run). Prints per harness the
# runs made and the CPU seconds used. Exits non-zero when a harness found a
# crash, a leak, a timeout or ran out of memory, printing the reproducer's
# path; build-fuzz/bin/<harness>_fuzz <reproducer> replays it.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build_only=0
if [ "${1:-}" = --build-only ]; then
  build_only=1
  shift
fi
seconds=${1:-10}
if ! [[ $seconds =~ ^[0-9]+$ ]] || ((seconds < 1)); then
  echo "usage: tools/fuzz.sh [seconds-per-harness] [harness...] | --build-only" >&2
  exit 2
fi
shift $(($# > 0 ? 1 : 0))
fuzz_jobs=${FUZZ_JOBS:-$(nproc)}

harnesses=("$@")
if ((${#harnesses[@]} == 0)); then
  for src in "$root"/fuzz/*_fuzz.cpp; do
    name=$(basename "$src" .cpp)
    harnesses+=("${name%_fuzz}")
  done
fi

bash "$root/tools/setup_fuzz.sh"
build=$root/build-fuzz
if [ ! -f "$build/CMakeCache.txt" ]; then
  CC=clang-14 CXX=clang++-14 cmake -S "$root" -B "$build" -DTAVO_FUZZ=ON -DTAVO_WERROR=ON >/dev/null
fi
targets=()
for h in "${harnesses[@]}"; do
  if [ ! -f "$root/fuzz/${h}_fuzz.cpp" ]; then
    echo "fuzz: no harness $h" >&2
    exit 2
  fi
  targets+=("${h}_fuzz")
done
cmake --build "$build" -j2 --target "${targets[@]}" >/dev/null
((build_only == 0)) || exit 0

# run_one <harness>: one bounded run; its line of the table goes to
# <work>/result, a reproducer's note to <work>/reproducers.
run_one() {
  local h=$1 bin=$build/bin/${1}_fuzz work=$build/fuzz-run/$1 rc=0
  rm -rf "$work"
  mkdir -p "$work/corpus" "$work/artifacts"
  if [ -d "$root/fuzz/corpus/$h" ]; then
    cp -R "$root/fuzz/corpus/$h/." "$work/corpus/"
  fi
  local TIMEFORMAT='%U %S'
  { time "$bin" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=30 -max_len=4096 \
    -print_final_stats=1 -artifact_prefix="$work/artifacts/" "$work/corpus" >"$work/log" 2>&1 || rc=$?; } \
    2>"$work/time"
  local user sys cpu runs result=ok
  read -r user sys <"$work/time"
  cpu=$(awk -v u="$user" -v s="$sys" 'BEGIN { printf "%.1f", u + s }')
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/log" | tail -n 1)
  ((rc == 0)) || result="FAILED (exit $rc, log $work/log)"
  : >"$work/reproducers"
  for a in "$work"/artifacts/*; do
    [ -e "$a" ] || continue
    result="FAILED (exit $rc, log $work/log)"
    echo "  reproducer: $a (replay: $bin $a)" >>"$work/reproducers"
  done
  printf '%-16s %12s %10s  %s\n' "$h" "${runs:-?}" "$cpu" "$result" >"$work/result"
}

for h in "${harnesses[@]}"; do
  while (($(jobs -rp | wc -l) >= fuzz_jobs)); do wait -n || true; done
  run_one "$h" &
done
wait

failed=0
printf '%-16s %12s %10s  %s\n' harness runs cpu_s result
for h in "${harnesses[@]}"; do
  work=$build/fuzz-run/$h
  if [ ! -f "$work/result" ]; then
    printf '%-16s %12s %10s  %s\n' "$h" ? ? "FAILED (no result)"
    failed=1
    continue
  fi
  cat "$work/result" "$work/reproducers"
  grep -q ' ok$' "$work/result" || failed=1
done
exit "$failed"

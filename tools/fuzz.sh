#!/usr/bin/env bash
# Runs the libFuzzer harnesses of fuzz/ (see README.md, "Fuzzing").
#
#   tools/fuzz.sh [seconds-per-harness] [harness...]
#
# Builds build-fuzz (clang, -DTAVO_FUZZ=ON) when needed, then runs each
# harness (all by default) for the given time (default 10 s, the bounded run
# CI makes; 600 s is the long run). Each harness starts from a copy of its
# seed corpus fuzz/corpus/<harness>/ in build-fuzz/fuzz-run/<harness>/corpus
# (the tree's corpus is never changed by a run). Prints per harness the
# runs made and the CPU seconds used. Exits non-zero when a harness found a
# crash, a leak, a timeout or ran out of memory, printing the reproducer's
# path; build-fuzz/bin/<harness>_fuzz <reproducer> replays it.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
seconds=${1:-10}
if ! [[ $seconds =~ ^[0-9]+$ ]] || ((seconds < 1)); then
  echo "usage: tools/fuzz.sh [seconds-per-harness] [harness...]" >&2
  exit 2
fi
shift $(($# > 0 ? 1 : 0))

bash "$root/tools/setup_fuzz.sh"
build=$root/build-fuzz
if [ ! -f "$build/CMakeCache.txt" ]; then
  CC=clang-14 CXX=clang++-14 cmake -S "$root" -B "$build" -DTAVO_FUZZ=ON -DTAVO_WERROR=ON >/dev/null
fi
cmake --build "$build" -j2 >/dev/null

harnesses=("$@")
if ((${#harnesses[@]} == 0)); then
  for src in "$root"/fuzz/*_fuzz.cpp; do
    name=$(basename "$src" .cpp)
    harnesses+=("${name%_fuzz}")
  done
fi

failed=0
printf '%-16s %12s %10s  %s\n' harness runs cpu_s result
for h in "${harnesses[@]}"; do
  bin=$build/bin/${h}_fuzz
  if [ ! -x "$bin" ]; then
    echo "fuzz: no harness $h" >&2
    exit 2
  fi
  work=$build/fuzz-run/$h
  rm -rf "$work"
  mkdir -p "$work/corpus" "$work/artifacts"
  if [ -d "$root/fuzz/corpus/$h" ]; then
    cp -R "$root/fuzz/corpus/$h/." "$work/corpus/"
  fi
  rc=0
  TIMEFORMAT='%U %S'
  { time "$bin" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=30 -max_len=4096 \
    -print_final_stats=1 -artifact_prefix="$work/artifacts/" "$work/corpus" >"$work/log" 2>&1 || rc=$?; } \
    2>"$work/time"
  read -r user sys <"$work/time"
  cpu=$(awk -v u="$user" -v s="$sys" 'BEGIN { printf "%.1f", u + s }')
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/log" | tail -n 1)
  result=ok
  if ((rc != 0)); then
    failed=1
    result="FAILED (exit $rc, log $work/log)"
  fi
  printf '%-16s %12s %10s  %s\n' "$h" "${runs:-?}" "$cpu" "$result"
  for a in "$work"/artifacts/*; do
    [ -e "$a" ] || continue
    failed=1
    echo "  reproducer: $a (replay: $bin $a)"
  done
done
exit "$failed"

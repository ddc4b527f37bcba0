#!/usr/bin/env bash
# Tests of the unit tool's flash: "unit create --flash", "unit fresh
# --flash", the simulator started and stopped around every command, and
# "unit flash".
#
#   flashsim_unit_tool_test.sh BUILD_DIR CASE
#
# Units are made under BUILD_DIR/test-tmp and removed afterwards. Needs root.
# Exits 0 when every check passed.
set -uo pipefail

build=$(readlink -f "${1:?usage: flashsim_unit_tool_test.sh BUILD_DIR CASE}")
case=${2:?no case}
here=$(dirname "$(readlink -f "${BASH_SOURCE[0]}")")
unit=$(readlink -f "$here/../../tools/unit")
export TAVO_BUILD_DIR=$build

mkdir -p "$build/test-tmp"
work=$(mktemp -d "$build/test-tmp/flashsim-tool.XXXXXX")
trap 'rm -rf "$work"' EXIT
export TMPDIR=$work

failures=0 checks=0
fail() {
  echo "FAIL [$case] $*" >&2
  failures=$((failures + 1))
}
expect_eq() {
  checks=$((checks + 1))
  [ "$2" == "$3" ] || fail "$1: expected [$2], got [$3]"
}
# Runs the tool: status in $status, output in $out, error output in $err.
call() {
  out=$("$unit" "$@" 2>"$work/stderr")
  status=$?
  err=$(cat "$work/stderr")
}

case_create() {
  local kind entries
  for kind in ordinary junior doc; do
    local u=$work/$kind
    call create "$u" --kind "$kind" --flash
    expect_eq "$kind: create status ($err)" 0 "$status"
    call flash "$u" dir
    expect_eq "$kind: flash dir status ($err)" 0 "$status"
    entries=$(printf '%s\n' "$out" | cut -f1 | tr '\n' ,)
    case $kind in
      junior) expect_eq "junior directory" "RedBoot,zImage,rd.gz,vendor,RedBoot Config,FIS Directory," "$entries" ;;
      *) expect_eq "$kind directory" "RedBoot,zImage,rd.gz,AllLib.tgz,vendor,tavocfg,RedBoot Config,FIS Directory," "$entries" ;;
    esac
    call flash "$u" part zImage
    expect_eq "$kind: zImage's first record" "flash:zImage@00000000" "${out:0:21}"
    # The devices are there for a command, as the updater expects them.
    local last=mtd7
    [ "$kind" = junior ] && last=mtd5
    call run "$u" -- sh -c "test -e /dev/$last && ! test -e /dev/mtd8 && echo ok"
    expect_eq "$kind: /dev/$last in the unit ($err)" ok "$out"
  done
  # A unit made without --flash has none.
  call create "$work/plain"
  call flash "$work/plain" dir
  expect_eq "flash of a unit without one" 125 "$status"
  call run "$work/plain" -- sh -c 'test -e /dev/mtd0 || echo none'
  expect_eq "no devices without a flash" none "$out"
}

case_persistence() {
  local u=$work/u
  call create "$u" --flash
  # Clearing bits needs no erase, even in strict mode.
  call run "$u" -- dd if=/dev/zero of=/dev/mtd3 bs=4096 count=1
  expect_eq "dd onto mtd3 ($err)" 0 "$status"
  # Partitions hold NUL bytes: read them through files.
  "$unit" flash "$u" part AllLib.tgz >"$work/part"
  expect_eq "AllLib.tgz after the run" "4096 zero bytes, then flash:AllLib.tgz@00001000" \
    "$(head -c 4096 "$work/part" | tr -d '\000' | wc -c | sed 's/^0$/4096 zero bytes/'), then $(tail -c +4097 "$work/part" | head -c 25)"
  # The log of the run is kept; the next run starts the simulator again.
  call read "$u" /sim/flash/log
  expect_eq "log line" "write mtd3 \"AllLib.tgz\" 0x00000000+4096 -> 4096" "$(printf '%s\n' "$out" | grep '^write' | sed 's/ by .*//')"
  call run "$u" -- sh -c 'head -c 16 /dev/mtd3 | od -An -tx1 | tr -d " "'
  expect_eq "mtd3 in the next run" 00000000000000000000000000000000 "$out"
  # Nothing of the running simulator stays in the unit's files.
  checks=$((checks + 1))
  [ ! -e "$u/root/sim/flash/flashsim.pid" ] && [ ! -e "$u/root/sim/flash/mnt" ] ||
    fail "the simulator left its pid file or mount point: $(ls "$u/root/sim/flash")"
  "$unit" flash "$u" part mtd3 --data >"$work/part"
  expect_eq "--data takes the directory's data length" $((0x26A010)) "$(stat -c %s "$work/part")"
}

case_fresh() {
  call fresh --flash --kind junior -- sh -c 'ls /dev | grep mtd | tr "\n" " "'
  expect_eq "fresh junior devices ($err)" "mtd0 mtd1 mtd2 mtd3 mtd4 mtd5 " "$out"
  call fresh -- sh -c 'ls /dev | grep -c mtd'
  expect_eq "fresh without a flash" 0 "$out"
  # A simulator the command starts itself is stopped with the unit.
  call fresh -- sh -c "$build/bin/flashsim-image create && $build/bin/flashsim start && cat /sim/flash/flashsim.pid"
  expect_eq "self-started simulator ($err)" 0 "$status"
  local pid=$out tries=0
  while [ -n "$pid" ] && [ "$(cat "/proc/$pid/comm" 2>/dev/null)" = flashsim ] && [ $tries -lt 50 ]; do
    sleep 0.1
    tries=$((tries + 1))
  done
  checks=$((checks + 1))
  [ -n "$pid" ] && [ "$(cat "/proc/$pid/comm" 2>/dev/null)" != flashsim ] || fail "simulator $pid outlived its unit"
}

"case_$case"
echo "$case: $checks checks, $failures failed"
[ "$failures" -eq 0 ]

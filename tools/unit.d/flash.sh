# shellcheck shell=bash disable=SC2154 # repo and the helpers come from tools/unit
# The unit's simulated flash (sourced by tools/unit; see
# tools/flashsim/README.md).
#
# A unit has a flash when its /sim/flash/chip.bin exists (made by
# "unit create DIR --flash" or "unit fresh --flash"). Then every command run
# in it (fresh or run) finds /dev/mtd0 ... served by bin/flashsim from the
# state in /sim/flash, and the simulator is stopped (devices unbound, state
# written out) before the unit's files are saved or thrown away. A simulator
# that a command started itself on /sim/flash is stopped the same way.
#
# Needs from tools/unit: die, find_build_bin, open_unit, unit_dir.

# Path of a flash tool of the build, or die.
flash_bin() {
  find_build_bin "$1" ||
    die "the flash simulator's $1 is not built (looked in ${TAVO_BUILD_DIR:+$TAVO_BUILD_DIR/bin and }$repo/build/bin); build the targets flashsim and flashsim-image"
}

# Makes the chip of a unit of kind $2 (ordinary, junior or doc) in the unit
# files under $1.
flash_create() {
  local root=$1 kind=$2
  "$(flash_bin flashsim-image)" create --state "$root/sim/flash" --kind "$kind" >&2 ||
    die "cannot make the unit's flash"
}

# Starts the simulator on the unit view $1 (its / seen from outside the
# chroot) when the unit has a flash. It takes itself down should this shell
# end without flash_stop.
flash_start() {
  local r=$1
  [ -f "$r/sim/flash/chip.bin" ] || return 0
  "$(flash_bin flashsim)" start --state "$r/sim/flash" --dev "$r/dev" --watch "$$" ||
    die "the flash simulator did not start (see $r/sim/flash/flashsim.err in the unit)"
}

# Stops a simulator running on the unit view $1, whoever started it.
flash_stop() {
  local r=$1
  [ -f "$r/sim/flash/flashsim.pid" ] || return 0
  "$(flash_bin flashsim)" stop --state "$r/sim/flash" --dev "$r/dev" ||
    echo "unit: the flash simulator did not stop cleanly" >&2
}

# unit flash DIR part NAME|DEVICE [--data] | dir
cmd_flash() {
  local dir; dir=$(unit_dir "${1:-}"); shift || true
  local what=${1:-}; shift || true
  local args=()
  case $what in
    part)
      [ $# -ge 1 ] && [ $# -le 2 ] || die "flash DIR part NAME|DEVICE [--data]"
      args=(part "$@") ;;
    dir)
      [ $# -eq 0 ] || die "flash DIR dir"
      args=(dir) ;;
    *) die "flash DIR part NAME|DEVICE [--data] | flash DIR dir" ;;
  esac
  local image; image=$(flash_bin flashsim-image)
  open_unit "$dir" reader
  [ -f "$dir/root/sim/flash/chip.bin" ] || die "$dir has no flash (make one with: unit create DIR --flash)"
  "$image" "${args[@]}" --state "$dir/root/sim/flash"
}

# shellcheck shell=bash disable=SC2154 # repo and the helpers come from tools/unit
# The unit's stand-in for the rsync daemon's start script (sourced by
# tools/unit; the files it installs are in tools/unit.d/rsyncd, described in
# tools/README.md).
#
# "unit create DIR --rsyncd" and "unit fresh --rsyncd" install it:
# /usr/tavo/etc/rc.d/S84rsyncd.sh, which records every call under
# /sim/rsyncd and exits with the status a test wrote there.
#
# Needs from tools/unit: repo, run_unit.

rsyncd_install_bin() { echo "$repo/tools/unit.d/rsyncd/install"; }

# Installs the stand-in into the persistent unit $1.
rsyncd_create() {
  run_unit run "$1" -- "$(rsyncd_install_bin)" >&2 || die "cannot install the rsync daemon stand-in in $1"
}

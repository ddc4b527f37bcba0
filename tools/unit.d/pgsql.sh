# shellcheck shell=bash disable=SC2154 # repo and the helpers come from tools/unit
# The unit's database stand-in (sourced by tools/unit; the files it installs
# are in tools/unit.d/pgsql, described in tools/README.md).
#
# "unit create DIR --pgsql" and "unit fresh --pgsql" install it: the account
# admin, the start script /usr/tavo/etc/rc.d/S20pgsql.sh, the client tools
# in /usr/tavo/pgsql/bin and the media indexer /usr/tavo/bin/tavoindex. A
# server a command started is shut down (fast: its data stays consistent)
# when the command ends, before the unit's files are saved or thrown away.
#
# Needs from tools/unit: repo, run_unit.

pgsql_install_bin() { echo "$repo/tools/unit.d/pgsql/install"; }

# Installs the stand-in into the persistent unit $1.
pgsql_create() {
  run_unit run "$1" -- "$(pgsql_install_bin)" >&2 || die "cannot install the database stand-in in $1"
}

# Shuts down the database server of the unit view $1 (its / seen from
# outside the chroot), if one runs.
pgsql_stop() {
  local r=$1 pidfile=$1/usr/tavo/pgsql/data/postmaster.pid pid="" i
  [ -f "$pidfile" ] || return 0
  read -r pid <"$pidfile" || true
  [[ $pid =~ ^[0-9]+$ ]] || return 0
  # Only a server of this unit: it runs chrooted into the unit's view.
  [ "$(readlink "/proc/$pid/root" 2>/dev/null)" = "$r" ] || return 0
  kill -INT "$pid" 2>/dev/null || return 0
  for ((i = 0; i < 300; i++)); do
    [ -f "$pidfile" ] && kill -0 "$pid" 2>/dev/null || return 0
    sleep 0.1
  done
  echo "unit: the database server did not shut down; killed" >&2
  kill -KILL "$pid" 2>/dev/null || true
}

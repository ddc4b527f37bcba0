# shellcheck shell=bash disable=SC2154 # repo and the helpers come from tools/unit
# The unit's web server (sourced by tools/unit; the files it installs are in
# tools/unit.d/web, described in tools/README.md).
#
# "unit create DIR --web" and "unit fresh --web" install it: lighttpd on the
# unit's 127.0.0.1:80 (its own network namespace), mod_cgi and basic
# authentication against /usr/tavo/etc/.htpasswd, serving the build's
# zapper and zapclock.cgi as /webfm/zapper.cgi and /webfm/zapclock.cgi. A
# fresh unit starts it before the command; a persistent unit made with --web
# starts it before each command run in it. It is stopped (and waited for)
# when the command ends, before the unit's files are saved or thrown away.
#
# Needs from tools/unit: repo, run_unit, die.

web_install_bin() { echo "$repo/tools/unit.d/web/install"; }
readonly web_rc=/usr/tavo/etc/rc.d/S80lighttpd.sh
readonly web_pidfile=/usr/tavo/var/lighttpd.pid

# Installs the web server into the persistent unit $1 (not started).
web_create() {
  run_unit run "$1" -- "$(web_install_bin)" --no-start >&2 || die "cannot install the web server in $1"
}

# Starts the web server of the unit view $1 (its / seen from outside the
# chroot) if the unit has one.
web_start() {
  local r=$1
  [ -x "$r$web_rc" ] || return 0
  chroot "$r" /usr/bin/env TAVO_IN_UNIT=1 "$web_rc" start ${TAVO_BUILD_DIR:+"$TAVO_BUILD_DIR"} >&2 ||
    die "the unit's web server did not start"
}

# Stops the web server of the unit view $1, if one runs there.
web_stop() {
  local r=$1 pid="" i
  [ -f "$r$web_pidfile" ] || return 0
  read -r pid <"$r$web_pidfile" || true
  [[ $pid =~ ^[0-9]+$ ]] || return 0
  # Only a server of this unit: it runs chrooted into the unit's view.
  [ "$(readlink "/proc/$pid/root" 2>/dev/null)" = "$r" ] || return 0
  kill -TERM "$pid" 2>/dev/null || return 0
  for ((i = 0; i < 100; i++)); do
    kill -0 "$pid" 2>/dev/null || return 0
    sleep 0.05
  done
  echo "unit: the web server did not stop; killed" >&2
  kill -KILL "$pid" 2>/dev/null || true
}

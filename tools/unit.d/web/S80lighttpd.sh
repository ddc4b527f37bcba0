#!/bin/sh
# The unit's web server (installed as /usr/tavo/etc/rc.d/S80lighttpd.sh by
# tools/unit.d/web/install):
#
#   S80lighttpd.sh start [BUILD_DIR]   links the web file manager's CGIs of
#                                      the build (BUILD_DIR, else the one
#                                      written at install) into
#                                      /usr/tavo/www/webfm and starts the
#                                      server on 127.0.0.1:80
#   S80lighttpd.sh stop                stops it (waits until it has exited)
#   S80lighttpd.sh status              exit 0 when it runs, 3 when not
#
# The server listens once start returns. Runs only inside a unit, as root.
set -eu

conf=/usr/tavo/etc/lighttpd/lighttpd.conf
pidfile=/usr/tavo/var/lighttpd.pid
webfm=/usr/tavo/www/webfm

die() { echo "S80lighttpd.sh: $*" >&2; exit 1; }

[ "${TAVO_IN_UNIT:-}" = 1 ] || die "runs only inside a simulated unit (tools/unit)"

running_pid() {
  pid=""
  [ -f "$pidfile" ] || return 1
  read -r pid <"$pidfile" || true
  case $pid in '' | *[!0-9]*) return 1 ;; esac
  kill -0 "$pid" 2>/dev/null
}

# Links the CGI program $2 of the build $1 as $webfm/$3 (a missing program
# leaves no link: the server then answers 404 for it).
link_cgi() {
  rm -f "$webfm/$3"
  if [ -x "$1/bin/$2" ]; then ln -s "$1/bin/$2" "$webfm/$3"; fi
}

case ${1:-} in
  start)
    build=${2:-}
    if [ -z "$build" ]; then read -r build </usr/tavo/etc/lighttpd/build_dir || true; fi
    case $build in /*) ;; *) die "no build directory (start BUILD_DIR)" ;; esac
    ! running_pid || die "already running (pid $pid)"
    link_cgi "$build" zapper zapper.cgi
    link_cgi "$build" zapclock.cgi zapclock.cgi
    ip link set lo up 2>/dev/null || true
    rm -f "$pidfile"
    # lighttpd forks into the background once its socket listens.
    lighttpd -f "$conf" || die "the web server did not start (see /var/log/lighttpd/error.log)"
    ;;
  stop)
    running_pid || exit 0
    kill -TERM "$pid" 2>/dev/null || exit 0
    i=0
    while kill -0 "$pid" 2>/dev/null; do
      i=$((i + 1))
      [ $i -lt 100 ] || { kill -KILL "$pid" 2>/dev/null || true; break; }
      sleep 0.05
    done
    rm -f "$pidfile"
    ;;
  status)
    running_pid || exit 3
    ;;
  *) die "usage: S80lighttpd.sh start [BUILD_DIR] | stop | status" ;;
esac

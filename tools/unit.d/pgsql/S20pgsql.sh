#!/bin/sh
# shellcheck disable=SC2154 # server_bin comes from the sourced server.conf
# The unit's database server: this machine's PostgreSQL, run by the account
# admin, data in /usr/tavo/pgsql/data, reached through the socket directory
# /var/run/postgresql only (no network). Every local connection is trusted,
# as on the appliance. The first start makes the cluster and loads the
# databases an old firmware had (photo, download and mediaserver, owned by
# admin).
#
#   S20pgsql.sh start|stop|restart|status
. /usr/tavo/pgsql/share/server.conf
data=/usr/tavo/pgsql/data
sockets=/var/run/postgresql

as_admin() { runuser -u admin -- "$@"; }

running() { as_admin "$server_bin/pg_ctl" -D "$data" status >/dev/null 2>&1; }

start() {
  running && return 0
  install -d -o admin -g users -m 2775 "$sockets" || return 1
  first=""
  if [ ! -f "$data/PG_VERSION" ]; then
    rm -rf "$data"
    install -d -o admin -g users -m 700 "$data" || return 1
    as_admin "$server_bin/initdb" -D "$data" -U admin --auth=trust -E UTF8 --locale=C >"$data.init.log" 2>&1 ||
      { cat "$data.init.log" >&2; return 1; }
    printf "listen_addresses = ''\nunix_socket_directories = '%s'\n" "$sockets" >>"$data/postgresql.conf"
    first=yes
  fi
  as_admin "$server_bin/pg_ctl" -D "$data" -l "$data/server.log" -w -s start || return 1
  if [ -n "$first" ]; then
    as_admin "$server_bin/psql" -q -X -v ON_ERROR_STOP=1 -d postgres \
      -f /usr/tavo/pgsql/share/old-build.sql >/dev/null || return 1
  fi
}

stop() {
  running || return 0
  as_admin "$server_bin/pg_ctl" -D "$data" -m fast -w -s stop
}

case ${1:-} in
  start) start ;;
  stop) stop ;;
  restart) stop && start ;;
  status) running ;;
  *) echo "usage: $0 start|stop|restart|status" >&2; exit 2 ;;
esac

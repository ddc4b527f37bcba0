#!/usr/bin/env bash
# Tests of the simulated unit tool.
#
#   unit_tool_test.sh BUILD_DIR [CASE...]
#
# Runs the named cases (default: all) with tools/unit of this source tree and
# the log collector of BUILD_DIR. Units are made under BUILD_DIR/test-tmp and
# removed afterwards. Needs root. Exits 0 when every check passed.
set -uo pipefail

build=$(readlink -f "${1:?usage: unit_tool_test.sh BUILD_DIR [CASE...]}")
shift
here=$(dirname "$(readlink -f "${BASH_SOURCE[0]}")")
unit=$(readlink -f "$here/../../tools/unit")
export TAVO_BUILD_DIR=$build

mkdir -p "$build/test-tmp"
work=$(mktemp -d "$build/test-tmp/unit-tool.XXXXXX")
trap 'rm -rf "$work"' EXIT
export TMPDIR=$work  # nothing of this test lands in the host's /tmp
# A name nothing else uses: whatever a unit writes under it must never show
# up on this machine.
marker="tavo-unit-tool-test-$$-$RANDOM"

failures=0
checks=0
fail() {
  echo "FAIL [$case] $*" >&2
  [ -z "${err:-}" ] || echo "  (the tool's last error output: $err)" >&2
  failures=$((failures + 1))
}
# The words of $1 on one line, single-spaced.
flat() { printf '%s\n' "$1" | tr -s ' \n' '  ' | sed 's/^ //; s/ $//'; }
# expect_eq WHAT EXPECTED ACTUAL
expect_eq() {
  checks=$((checks + 1))
  [ "$2" == "$3" ] || fail "$1: expected [$2], got [$3]"
}
expect_true() {
  checks=$((checks + 1))
  local what=$1; shift
  "$@" || fail "$what"
}
# host_lacks PATH...: none of the paths exists on this machine.
host_lacks() {
  local p
  for p in "$@"; do
    checks=$((checks + 1))
    [ ! -e "$p" ] && [ ! -L "$p" ] || fail "the unit's $p reached the host"
  done
}

# Status of a tool call, its output in $out and error output in $err.
call() {
  out=$("$unit" "$@" 2>"$work/stderr")
  status=$?
  err=$(cat "$work/stderr")
  return 0
}

new_unit() { # NAME [create options]: makes a unit, echoes its directory
  local dir=$work/$1; shift
  "$unit" create "$dir" "$@" || { fail "create $dir $*"; return 1; }
  echo "$dir"
}

case_isolation() {
  local writes="echo x >/etc/$marker; echo x >/tmp/$marker; mkdir -p /var/log/$marker; echo x >/volume1/$marker"
  call fresh -- /bin/sh -c "$writes && cat /etc/$marker /tmp/$marker"
  expect_eq "fresh unit sees its own writes" "0 x x" "$status $(flat "$out")"
  host_lacks "/etc/$marker" "/tmp/$marker" "/var/log/$marker" "/volume1/$marker" /etc.defaults/tavoinfo.conf

  local u; u=$(new_unit iso) || return
  call run "$u" -- /bin/sh -c "$writes && rm -f /etc/hostname"
  expect_eq "run status" 0 "$status"
  host_lacks "/etc/$marker" "/tmp/$marker" "/var/log/$marker" "/volume1/$marker"
  expect_true "a unit's deletion reached the host's /etc/hostname" test -e /etc/hostname
  # The unit's /tmp is its directory tmp, nothing else.
  expect_eq "unit /tmp kept in DIR/tmp" x "$(cat "$u/tmp/$marker" 2>&1)"

  # Two fresh units never see each other's files, even side by side.
  "$unit" fresh -- /bin/sh -c "echo a >/etc/$marker-a; sleep 1; test ! -e /etc/$marker-b" &
  local pid_a=$!
  "$unit" fresh -- /bin/sh -c "echo b >/etc/$marker-b; sleep 1; test ! -e /etc/$marker-a"
  local st_b=$?
  wait "$pid_a"
  expect_eq "side-by-side units are apart" "0 0" "$? $st_b"
}

case_persistence() {
  local u; u=$(new_unit keep) || return
  # A host directory to replace wholesale: its host entries must vanish.
  local hostdir=/etc/skel
  [ -n "$(ls -A "$hostdir" 2>/dev/null)" ] || hostdir=/usr/share/doc/bash
  call run "$u" -- /bin/sh -c "echo one >/etc/$marker; echo tmp >/tmp/$marker; rm /etc/hostname;
    rm -rf $hostdir; mkdir $hostdir; echo only >$hostdir/only"
  expect_eq "first run" 0 "$status"
  call run "$u" -- /bin/sh -c "cat /etc/$marker /tmp/$marker; test -e /etc/hostname && echo hostname-back; ls -A $hostdir"
  expect_eq "second run sees the first's changes" "one tmp only" "$(flat "$out")"
  call run "$u" -- /bin/sh -c "rm /etc/$marker /tmp/$marker; echo changed >/etc/tavoinfo.conf"
  call run "$u" -- /bin/sh -c "ls /etc/$marker /tmp/$marker 2>/dev/null; cat /etc/tavoinfo.conf"
  expect_eq "deleted files stay deleted" "changed" "$out"
  expect_true "no leftovers of the save" test ! -e "$u/root.new" -a ! -e "$u/root.old"

  # Concurrent runs of one unit take turns: no update is lost.
  local i
  for i in 1 2 3 4; do
    "$unit" run "$u" -- /bin/sh -c "echo $i >>/etc/counter" &
  done
  wait
  call read "$u" /etc/counter
  expect_eq "every concurrent run kept" "1 2 3 4" "$(echo "$out" | sort | tr '\n' ' ' | sed 's/ $//')"

  call create "$u"
  expect_eq "create refuses an existing unit" 125 "$status"
  mkdir -p "$work/notaunit" && echo keep >"$work/notaunit/file"
  call destroy "$work/notaunit"
  expect_eq "destroy refuses a directory that is no unit" "125 keep" "$status $(cat "$work/notaunit/file")"
  call destroy "$u"
  expect_eq "destroy removes the unit" "0 gone" "$status $([ -e "$u" ] || echo gone)"
  call run "$u" -- true
  expect_eq "run of a missing unit" 125 "$status"
}

refused_create() {
  call create "$work/bad" "$@"
  expect_eq "create $* refused" "125 absent" "$status $([ -e "$work/bad" ] && echo present || echo absent)"
}

case_kinds() {
  local u
  u=$(new_unit ordinary) || return
  call run "$u" -- /bin/sh -c 'cat /etc.defaults/tavoinfo.conf /etc/tavoinfo.conf /etc.defaults/VERSION /sim/kernel.conf; ls /proc/sys/kernel/tavo_hw_version 2>/dev/null; test -d /volume1 && test -d /writeable && echo dirs'
  expect_eq "ordinary unit files" 'unique="tavonix_powerpc_k53g+_1hd"
supportMTU="yes"
eth0_mtu="1500"
defaultfs="ext3"
majorversion="2"
minorversion="0"
buildphase="3"
buildnumber="600"
boot_medium=nor
driver_buffer=ok
dirs' "$out"

  u=$(new_unit junior --kind junior) || return
  call run "$u" -- cat /proc/sys/kernel/tavo_hw_version
  expect_eq "junior hardware version" "0 CB-K53G-j" "$status $out"

  u=$(new_unit doc --kind doc --model pelmark_ixp420_1hd --version 1.12.5.345) || return
  call run "$u" -- /bin/sh -c 'cat /sim/kernel.conf; grep unique /etc.defaults/tavoinfo.conf; tr "\n" " " </etc.defaults/VERSION; ls /proc/sys/kernel/tavo_hw_version 2>/dev/null'
  expect_eq "doc unit with model and version" 'boot_medium=doc
driver_buffer=ok
unique="pelmark_ixp420_1hd"
majorversion="1" minorversion="12" buildphase="5" buildnumber="345" ' "$out"

  call fresh --kind junior -- cat /proc/sys/kernel/tavo_hw_version
  expect_eq "fresh junior unit" "0 CB-K53G-j" "$status $out"

  refused_create --kind big
  refused_create --version 2.0.3
  refused_create --version 2.0.x.1
  refused_create --model 'a"b'
  refused_create --model $'a\nsupportMTU="no"'
}

# uptime_in RANGE_LOW RANGE_HIGH: integer part of the uptime in $out
uptime_ok() {
  local secs=${out%%.*}
  secs=${secs%% *}
  [[ $secs =~ ^[0-9]+$ ]] && [ "$secs" -ge "$1" ] && [ "$secs" -le "$2" ]
}

case_uptime() {
  local u; u=$(new_unit up) || return
  local want
  for want in 7 300 100000; do
    call run "$u" --uptime "$want" -- cat /proc/uptime
    expect_true "run --uptime $want gave [$out]" uptime_ok "$want" "$((want + 1))"
  done
  call fresh --uptime 42 -- cat /proc/uptime
  expect_true "fresh --uptime 42 gave [$out]" uptime_ok 42 43
  # The host's clock is not touched. (Starting a unit on a loaded machine
  # can take many seconds; the set uptimes above lie far from the host's.)
  local host; host=$(cut -d. -f1 /proc/uptime)
  call fresh -- cat /proc/uptime
  expect_true "plain unit has the host's uptime [$out]" uptime_ok "$host" "$((host + 120))"
  call run "$u" --uptime soon -- true
  expect_eq "bad uptime refused" 125 "$status"
}

case_syslog() {
  local u; u=$(new_unit log) || return
  call run "$u" -- logger -t tooltest -p daemon.warning "exact text $marker"
  call run "$u" -- logger -t second "  spaced  text  "
  call syslog "$u"
  expect_eq "collected lines" "warning tooltest: exact text $marker
notice second:   spaced  text  " "$out"
  # A fresh unit's command can read what it logged itself.
  call fresh -- /bin/sh -c "logger -p user.err 'fresh $marker'
    for i in \$(seq 100); do grep -q 'fresh $marker' /var/log/messages && break; sleep 0.05; done
    cat /var/log/messages"
  expect_eq "fresh unit log" "err root: fresh $marker" "$out"
  # A burst sent just before the command ends is drained, not lost (logger
  # sends one message per input line).
  call run "$u" -- /bin/sh -c 'seq 0 4999 | logger -t burst'
  call syslog "$u"
  expect_eq "burst of 5000 kept" 5000 "$(printf '%s\n' "$out" | grep -c '^notice burst: [0-9]*$')"
  expect_eq "last of the burst" "notice burst: 4999" "$(printf '%s\n' "$out" | tail -n 1)"
}

case_status() {
  local u; u=$(new_unit st) || return
  local code
  for code in 0 1 7 124; do
    call run "$u" -- /bin/sh -c "exit $code"
    expect_eq "run exit $code" "$code" "$status"
    call fresh -- /bin/sh -c "exit $code"
    expect_eq "fresh exit $code" "$code" "$status"
  done
  call run "$u" -- /bin/sh -c 'kill -TERM $$'
  expect_eq "run: killed by SIGTERM" 143 "$status"
  call fresh -- /no/such/program
  expect_eq "fresh: program missing" 127 "$status"
  # Inside: TAVO_IN_UNIT set, TAVO_BUILD_DIR passed, the caller's working
  # directory when the unit has it, else /.
  # shellcheck disable=SC2016 # expanded inside the unit
  call run "$u" -- /bin/sh -c 'echo "$TAVO_IN_UNIT|$TAVO_BUILD_DIR|$(pwd)"'
  expect_eq "environment and cwd" "1|$build|$(pwd)" "$out"
  out=$(cd /sys/fs/cgroup && "$unit" fresh -- pwd)
  expect_eq "cwd the unit lacks" / "$out"
  call fresh -- /bin/sh -c 'ls /dev/log >/dev/null && ip -o link show eth0 | grep -c eth0'
  expect_eq "fresh unit has /dev/log and eth0" 1 "$out"
}

case_package() {
  local u; u=$(new_unit pkg --model tavonix_powerpc_k53g+_1hd) || return
  call package "$u" --image kernel.img=100 --image rootfs --updater /bin/true
  expect_eq "package built" 0 "$status"
  call run "$u" -- /bin/sh -c 'cd /volume1/upd@te && ls && cat VERSION && wc -c <kernel.img && wc -c <rootfs &&
    cmp updater /bin/true && test -x updater && echo same-updater'
  expect_eq "package contents" 'VERSION
kernel.img
rootfs
updater
unique="tavonix_powerpc_k53g+_1hd"
majorversion="2"
minorversion="0"
buildphase="3"
buildnumber="601"
100
65536
same-updater' "$out"
  call read "$u" /volume1/upd@te/kernel.img
  expect_eq "image records" "kernel.img@00000000............
kernel.img@00000020............
kernel.img@00000040............
kern" "$out"
  call run "$u" -- /bin/sh -c 'dd if=/volume1/upd@te/rootfs bs=32 skip=2047 count=1 2>/dev/null'
  expect_eq "last record of the default image" "rootfs@0000ffe0................" "$out"

  # Another directory, version and model; the old package stays as it was.
  call package "$u" --dir /volume1/other --version 3.1.0.7 --model pelmark_powerpc_1hd --image a=0 --updater /bin/true
  call run "$u" -- /bin/sh -c 'tr "\n" " " </volume1/other/VERSION; wc -c </volume1/other/a; ls /volume1'
  expect_eq "second package" 'unique="pelmark_powerpc_1hd" majorversion="3" minorversion="1" buildphase="0" buildnumber="7" 0
other
upd@te' "$out"
  # Building again replaces the directory whole.
  call package "$u" --image fresh.img=1 --updater /bin/true
  call run "$u" -- ls /volume1/upd@te
  expect_eq "rebuilt package" "VERSION fresh.img updater" "$(flat "$out")"

  local bad
  for bad in "--image ../escape" "--image a/b" "--image x=big" "--dir relative" "--dir /volume1/../etc" "--version 1.2"; do
    # shellcheck disable=SC2086
    call package "$u" $bad --updater /bin/true
    expect_eq "package $bad refused" 125 "$status"
  done
  call package "$u" --updater "$work/no-updater"
  expect_eq "missing updater refused" 125 "$status"
  call run "$u" -- ls /volume1/upd@te
  expect_eq "refusals changed nothing" "VERSION fresh.img updater" "$(flat "$out")"
}

case_reading() {
  local u; u=$(new_unit rd) || return
  call run "$u" -- /bin/sh -c 'echo "A 10" >/tmp/update.progress; printf "2026/12/13 10:00:00\tstart\n" >/var/log/tavoupdate.log'
  call progress "$u"
  expect_eq "progress" "0 A 10" "$status $out"
  call updatelog "$u"
  expect_eq "updatelog" "$(printf '0 2026/12/13 10:00:00\tstart')" "$status $out"
  call read "$u" etc/tavoinfo.conf
  expect_eq "read relative to /" 'eth0_mtu="1500"
defaultfs="ext3"' "$out"
  call read "$u" /no/such/file
  expect_eq "read of a missing file fails" 1 "$status"
  call read "$u" /etc/os-release
  expect_eq "read sees the host's files through the unit" "$(cat /etc/os-release)" "$out"
  # Reading changes nothing.
  call run "$u" -- ls /tmp
  expect_eq "unit /tmp after reads" "update.progress" "$out"
  # While a command runs in the unit, its progress can be read: the reader
  # does not wait for the run.
  # shellcheck disable=SC2016 # expanded inside the unit
  "$unit" run "$u" -- /bin/sh -c 'echo "P 50" >/tmp/update.progress
    i=0; while [ ! -e /tmp/go ] && [ $i -lt 400 ]; do sleep 0.05; i=$((i+1)); done' &
  local runner=$! tries=0
  out=""
  while [ "$out" != "P 50" ] && [ $tries -lt 100 ]; do
    sleep 0.1
    out=$("$unit" progress "$u" 2>/dev/null)
    tries=$((tries + 1))
  done
  expect_eq "progress read during a run" "P 50" "$out"
  expect_true "the run was still going" kill -0 "$runner"
  touch "$u/tmp/go"
  wait "$runner"
  call help
  expect_true "help documents every subcommand" grep -q "unit destroy DIR" <(printf '%s\n' "$out")
  call bogus
  expect_eq "unknown subcommand" 125 "$status"
}

case_collector() {
  # Without a built collector, or with one but no view builder, the tool
  # says so and runs nothing.
  local fake=$work/fake-repo
  mkdir -p "$fake/tools" "$work/empty-build/bin"
  cp "$unit" "$fake/tools/unit"
  out=$(TAVO_BUILD_DIR=$work/empty-build "$fake/tools/unit" fresh -- /bin/sh -c "echo ran >/dev/null; echo ran" 2>"$work/stderr")
  status=$?
  expect_eq "no collector: refused" "125 " "$status $out"
  expect_true "no collector: explained [$(cat "$work/stderr")]" grep -q "unit-syslogd is not built" "$work/stderr"
  ln -s "$build/bin/unit-syslogd" "$work/empty-build/bin/unit-syslogd"
  out=$(TAVO_BUILD_DIR=$work/empty-build "$fake/tools/unit" fresh -- /bin/sh -c "echo ran >/dev/null; echo ran" 2>"$work/stderr")
  status=$?
  expect_eq "no view builder: refused" "125 " "$status $out"
  expect_true "no view builder: explained [$(cat "$work/stderr")]" grep -q "unit-view is not built" "$work/stderr"
}

# A process still running in the unit when the command ends: gone, both for
# a fresh unit and a persistent one.
case_leftovers() {
  local u; u=$(new_unit left) || return
  local tag
  for tag in fresh run; do
    local sleeper="sleep 4242$RANDOM"
    if [ $tag = fresh ]; then
      call fresh -- /bin/sh -c "setsid $sleeper </dev/null >/dev/null 2>&1 & echo started"
    else
      call run "$u" -- /bin/sh -c "setsid $sleeper </dev/null >/dev/null 2>&1 & echo started"
    fi
    expect_eq "$tag: command" "0 started" "$status $out"
    sleep 0.2
    expect_true "$tag: the command's daemon outlived it" test -z "$(pgrep -f "^$sleeper\$")"
  done
}

# The database stand-in: a persistent unit's server is shut down cleanly at
# the end of each command, so its databases are there at the next start.
case_database() {
  local u; u=$(new_unit db --pgsql) || return
  local query="/usr/tavo/pgsql/bin/psql -X -A -t -U admin -d photo -c 'SELECT count(*) FROM photo_image'"
  call run "$u" -- /bin/sh -c "/usr/tavo/etc/rc.d/S20pgsql.sh start && $query && /usr/tavo/pgsql/bin/psql -q -U admin -d photo -c 'DELETE FROM photo_image WHERE id = 1'"
  expect_eq "first start: the old firmware's rows" "0 2" "$status $out"
  call run "$u" -- /usr/tavo/etc/rc.d/S20pgsql.sh status
  expect_eq "no server outside a command" 3 "$status"
  call run "$u" -- /bin/sh -c "/usr/tavo/etc/rc.d/S20pgsql.sh start && $query"
  expect_eq "the next start: the change kept" "0 1" "$status $out"
  call run "$u" -- /bin/sh -c "tail -n 1 /usr/tavo/pgsql/data/server.log"
  expect_true "shut down cleanly [$out]" grep -q "database system is shut down" <<<"$out"

  call fresh --pgsql -- /bin/sh -c "id -un admin && /usr/tavo/etc/rc.d/S20pgsql.sh start &&
    su -l admin -c '/usr/tavo/pgsql/bin/dropdb mediaserver' && echo dropped"
  expect_eq "fresh --pgsql: admin owns the old databases" "0 admin dropped" "$status $(flat "$out")"
}

# The web server: on the unit's loopback during each command (a persistent
# unit's started again at the next), behind its password file, stopped when
# the command ends, its logs kept with the unit.
case_web() {
  local u; u=$(new_unit web --web) || return
  local ask='curl -s -o /dev/null -w "%{http_code}"'
  call run "$u" -- /bin/sh -c "printf 'alice:%s\n' \"\$(openssl passwd -1 pw)\" >>/usr/tavo/etc/.htpasswd &&
    $ask http://127.0.0.1/webfm/none.cgi; echo; $ask -u alice:pw http://127.0.0.1/webfm/none.cgi; echo;
    cat /usr/tavo/var/lighttpd.pid"
  expect_eq "run: 401 without a password, 404 with one" "0 401 404" "$status $(flat "$(sed -n 1,2p <<<"$out")")"
  local pid; pid=$(sed -n 3p <<<"$out")
  expect_true "run: a server pid [$pid]" test -n "$pid"
  expect_true "run: the server stopped with the command" test ! -e "/proc/$pid"
  call run "$u" -- /bin/sh -c "$ask -u alice:pw http://127.0.0.1/webfm/none.cgi; echo;
    grep -c 'GET /webfm/none.cgi' /var/log/lighttpd/access.log"
  expect_eq "next run: started again, the log kept" "0 404 3" "$status $(flat "$out")"
  call fresh --web -- /bin/sh -c "$ask http://127.0.0.1/webfm/zapper.cgi; echo; /usr/tavo/etc/rc.d/S80lighttpd.sh status && echo up"
  expect_eq "fresh --web" "0 401 up" "$status $(flat "$out")"
  call fresh -- /bin/sh -c "test ! -e /usr/tavo/etc/rc.d/S80lighttpd.sh && $ask http://127.0.0.1/; echo"
  expect_eq "no server without --web" "0 000" "$status $(flat "$out")"
}

# The build's artifacts folder is the one place a unit writes to this
# machine.
case_artifacts() {
  mkdir -p "$build/artifacts"
  call fresh -- /bin/sh -c "echo kept >$build/artifacts/$marker && echo lost >$build/$marker"
  expect_eq "fresh: writes" 0 "$status"
  expect_eq "the artifact reached the host" kept "$(cat "$build/artifacts/$marker" 2>/dev/null)"
  host_lacks "$build/$marker"
  rm -f "$build/artifacts/$marker"
}

all_cases=(isolation persistence kinds uptime syslog status package reading collector leftovers database web artifacts)
[ $# -gt 0 ] || set -- "${all_cases[@]}"
[ "$(id -u)" -eq 0 ] || { echo "unit_tool_test: needs root" >&2; exit 1; }
for tool in unit-syslogd unit-view; do
  [ -x "$build/bin/$tool" ] || { echo "unit_tool_test: build $tool first" >&2; exit 1; }
done
for case in "$@"; do
  declare -F "case_$case" >/dev/null || { echo "unit_tool_test: no case $case" >&2; exit 1; }
  "case_$case"
done
echo "unit_tool_test: $checks checks, $failures failed"
[ "$failures" -eq 0 ]

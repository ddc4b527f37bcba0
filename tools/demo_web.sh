#!/usr/bin/env bash
# A delete through the unit's web server, shown: builds the delete CGI and
# its progress page, creates a simulated unit with the web server (--web),
# gives it a user "alice" (account, web password) and a share "public" with
# files and a folder, posts a delete of two of its entries with curl as the
# browser would, follows the redirect to the progress page, and prints the
# answers, the worker's status file, the page and what is left in the share.
# Needs root.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${TAVO_BUILD_DIR:-$here/build}
unit_dir=$build/demo-web-unit

bash "$here/tools/setup.sh"
cmake -S "$here" -B "$build" >/dev/null
cmake --build "$build" -j "$(nproc)" --target zapper zapclock unit-syslogd unit-view

export TAVO_BUILD_DIR=$build
"$here/tools/unit" destroy "$unit_dir" 2>/dev/null || true
"$here/tools/unit" create "$unit_dir" --web

# The unit's user alice (uid 1026, group users) with the web password
# "secret", the share "public" everyone may change, and its entries.
# shellcheck disable=SC2016 # expanded inside the unit
"$here/tools/unit" run "$unit_dir" -- /bin/sh -c '
  set -e
  umask 022
  mkdir -p /usr/tavo/etc/private /volume1/public/photos/2026
  printf "%s\n" "root:x:0:0:root:/root:/bin/sh" "nobody:x:65534:65534:nobody:/nonexistent:/usr/sbin/nologin" \
    "alice:x:1026:100::/home/alice:/bin/sh" >/etc/passwd
  printf "%s\n" "#\$_@GID__INDEX@_\$65536\$" "users:x:100:" >/etc/group
  : >/etc/group_desc
  (umask 077
    printf "%s\n" "root:*:20000:0:99999:7:::" "nobody:*:20000:0:99999:7:::" "alice:*:20000:0:99999:7:::" >/etc/shadow
    : >/usr/tavo/etc/private/smbpasswd)
  printf "# record user email\n" >/etc/mail
  printf "alice:%s\n" "$(openssl passwd -1 secret)" >>/usr/tavo/etc/.htpasswd
  printf "[global]\n\tworkgroup = HOMENET\n\tsecurity = user\n[public]\n\tpath = /volume1/public\n\tguest ok = yes\n\twriteable = yes\n" \
    >/usr/tavo/etc/smb.conf
  chmod 0777 /volume1/public
  for i in 1 2 3; do echo "photo $i" >/volume1/public/photos/2026/p$i.jpg; done
  echo "notes" >/volume1/public/notes.txt
  echo "keep me" >/volume1/public/keep.txt
  chown -R 1026:100 /volume1/public/photos /volume1/public/notes.txt /volume1/public/keep.txt'

# shellcheck disable=SC2016 # expanded inside the unit
"$here/tools/unit" run "$unit_dir" -- /bin/sh -c '
  set -e
  echo "The share before the delete:"
  (cd /volume1/public && find . | sort | sed "s/^/  /")
  echo
  echo "Without a password the web server refuses (no worker starts):"
  curl -s -o /dev/null -w "  HTTP %{http_code}\n" --data "path=/public" http://127.0.0.1/webfm/zapper.cgi
  echo
  echo "POST /webfm/zapper.cgi as alice: delete \"photos\" and \"notes.txt\" in /public"
  curl -s -i -u alice:secret -w "  (answered in %{time_total} s)\n" \
    --data-urlencode "id=1" --data-urlencode "path=/public" --data-urlencode "time_stamp=1765700000123" \
    --data-urlencode "selected_entries=photos
notes.txt" http://127.0.0.1/webfm/zapper.cgi | tr -d "\r" | sed "s/^/  /"
  status=$(ls /tmp/webfm/alice/del.* 2>/dev/null | grep -v "\.tmp$" | head -n 1)
  i=0
  while ! grep -qs "^Status=[127]$" "$status" && [ $i -lt 100 ]; do
    sleep 0.1; i=$((i + 1))
    status=$(ls /tmp/webfm/alice/del.* 2>/dev/null | grep -v "\.tmp$" | head -n 1)
  done
  echo
  echo "The worker'"'"'s status file $status:"
  sed "s/^/  /" "$status"
  echo
  echo "GET /webfm/zapclock.cgi?time_stamp=1765700000123 (the redirect'"'"'s target), as alice:"
  curl -s -u alice:secret "http://127.0.0.1/webfm/zapclock.cgi?time_stamp=1765700000123" | sed "s/^/  /"
  echo
  echo "The share after the delete:"
  (cd /volume1/public && find . | sort | sed "s/^/  /")
  echo
  echo "The web server'"'"'s access log:"
  sed "s/^/  /" /var/log/lighttpd/access.log'
echo "(the unit: $unit_dir; tools/unit shell $unit_dir to look around)"

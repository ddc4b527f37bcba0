#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the simulated unit
# need (the unit's database stand-in runs this machine's PostgreSQL server,
# started only inside units). Safe to run again: it installs only what is
# missing.
#
# The account tests read what the library writes with outside readers:
# getent (libc-bin), pwck (passwd), the file-sharing suite's pdbedit
# (samba) and its configuration reader testparm (samba-common-bin). Only
# the tools are wanted from samba: it is installed with service starts
# refused, and no server of it may be left running.
#
# The network tests make a TAP interface inside a unit and set its link
# speed with ip (iproute2) and ethtool.
#
# The delete CGI's tests speak HTTP (curl) to a web server (lighttpd) that
# runs only inside units, and load its progress page in a headless browser
# (chromium). lighttpd is installed with service starts refused; none may be
# left running.
set -euo pipefail

packages=(
  build-essential cmake pkg-config
  libdb5.3-dev libicu-dev icu-devtools libcrypt-dev nettle-dev
  locales zlib1g-dev openssl
  libgtest-dev libgmock-dev libbenchmark-dev
  libfuse3-dev fuse3
  util-linux iproute2 ethtool coreutils procps bsdutils
  passwd libc-bin samba samba-common-bin
  postgresql
  lighttpd chromium curl
  clang-format shellcheck
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

if ((${#missing[@]})); then
  if [ "$(id -u)" -ne 0 ]; then
    echo "setup: missing packages: ${missing[*]} (run as root to install them)" >&2
    exit 1
  fi
  export DEBIAN_FRONTEND=noninteractive
  # Packages' maintainer scripts start no service while policy-rc.d refuses
  # (exit 101): a refusing one is put in place for the install, and the one
  # found there, if any, put back afterwards.
  policy=/usr/sbin/policy-rc.d
  saved=""
  if [ -e "$policy" ] || [ -L "$policy" ]; then
    saved=$(mktemp "$policy.setup.XXXXXX")
    mv -f "$policy" "$saved"
  fi
  restore_policy() {
    rm -f "$policy"
    if [ -n "$saved" ]; then mv -f "$saved" "$policy"; fi
  }
  trap restore_policy EXIT
  printf '#!/bin/sh\n# tools/setup.sh: no service starts during its installs\nexit 101\n' >"$policy"
  chmod 0755 "$policy"
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
  restore_policy
  trap - EXIT

  # Only samba's tools are used: none of its servers may be left running.
  for server in smbd nmbd samba winbindd; do
    if pgrep -x "$server" >/dev/null; then
      echo "setup: a $server server runs after the install; the tests need none (stop it)" >&2
      exit 1
    fi
  done
  # The web server runs only inside units (whose processes are rooted in the
  # unit's view): none may run on this machine's own /.
  for pid in $(pgrep -x lighttpd || true); do
    if [ "$(readlink "/proc/$pid/root" 2>/dev/null)" = / ]; then
      echo "setup: a lighttpd server runs after the install; the tests need none (stop it)" >&2
      exit 1
    fi
  done
fi

# The web server's package enables its service for the next boot; it is
# wanted only inside units, so it is disabled on this machine (every run:
# an install made elsewhere may have enabled it).
if [ -e /etc/systemd/system/multi-user.target.wants/lighttpd.service ] ||
  compgen -G '/etc/rc[2-5].d/S[0-9][0-9]lighttpd' >/dev/null; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "setup: lighttpd is enabled to start at boot (run as root to disable it)" >&2
    exit 1
  fi
  if command -v systemctl >/dev/null; then systemctl disable --quiet lighttpd.service; fi
  if command -v update-rc.d >/dev/null; then update-rc.d lighttpd disable >/dev/null; fi
fi

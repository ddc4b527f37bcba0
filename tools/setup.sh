#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the simulated unit
# need (the unit's database stand-in runs this machine's PostgreSQL server,
# started only inside units). Safe to run again: it installs only what is
# missing.
set -euo pipefail

packages=(
  build-essential cmake pkg-config
  libdb5.3-dev libicu-dev icu-devtools libcrypt-dev nettle-dev
  locales zlib1g-dev openssl
  libgtest-dev libgmock-dev libbenchmark-dev
  libfuse3-dev fuse3
  util-linux iproute2 coreutils procps bsdutils
  postgresql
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
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

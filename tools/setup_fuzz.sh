#!/usr/bin/env bash
# Installs what the fuzzing build needs (tools/fuzz.sh): Debian's clang 14
# and its compiler runtime package, which holds libFuzzer and the
# sanitizers' runtimes for clang. Safe to run again: it installs only what
# is missing, and with everything there it changes nothing.
set -euo pipefail

packages=(clang-14 libclang-rt-14-dev)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]} == 0)); then
  exit 0
fi
if [ "$(id -u)" -ne 0 ]; then
  echo "setup_fuzz: missing packages: ${missing[*]} (run as root to install them)" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}"

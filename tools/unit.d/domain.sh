# shellcheck shell=bash disable=SC2154 # repo and the helpers come from tools/unit
# The unit's domain-tool stand-ins (sourced by tools/unit; the files it
# installs are in tools/unit.d/domain, described in tools/README.md).
#
# "unit create DIR --domain" and "unit fresh --domain" install them:
# /usr/tavo/bin/net and /usr/tavo/bin/wbinfo, which answer from the files a
# test writes under /sim/domain and record every call there.
#
# Needs from tools/unit: repo, run_unit.

domain_install_bin() { echo "$repo/tools/unit.d/domain/install"; }

# Installs the stand-ins into the persistent unit $1.
domain_create() {
  run_unit run "$1" -- "$(domain_install_bin)" >&2 || die "cannot install the domain tools in $1"
}

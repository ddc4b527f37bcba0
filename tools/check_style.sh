#!/usr/bin/env bash
# Checks the tree's style: every C and C++ file as clang-format would write it
# (.clang-format), and every shell script under tools/, tests/ and .ci/
# clean under shellcheck (.shellcheckrc). Prints what differs and exits 1 when
# anything does. With --fix, formats the C and C++ files in place instead.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"

mapfile -t sources < <(git ls-files -- '*.c' '*.cpp' '*.h')
if [ "${1:-}" = --fix ]; then
  clang-format -i -- "${sources[@]}"
  exit 0
fi

status=0
clang-format --dry-run --Werror -- "${sources[@]}" || status=1

scripts=()
while IFS= read -r f; do
  case $f in
    *.sh) scripts+=("$f") ;;
    *.*) ;;
    *) head -n 1 -- "$f" | grep -Eq '^#!.*\b(ba)?sh\b' && scripts+=("$f") ;;
  esac
done < <(git ls-files -- tools tests .ci)
shellcheck -- "${scripts[@]}" || status=1

[ $status -eq 0 ] && echo "style: clean (${#sources[@]} C/C++ files, ${#scripts[@]} shell scripts)"
exit $status

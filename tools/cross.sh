#!/usr/bin/env bash
# Builds the project for another processor and runs its host tests there
# through qemu-user (ctest runs each test program under the emulator):
#
#   tools/cross.sh <armhf|s390x|all> [quick|full]
#
#   armhf  32-bit ARM, little-endian (cmake/toolchains/armhf.cmake)
#   s390x  64-bit, big-endian        (cmake/toolchains/s390x.cmake)
#
# The build directory is build-cross-<arch> in the source tree (the code-page
# build tools come from a native build: build-hosttools, built here first, or
# the one TAVO_HOST_BUILD names).
# Needs what tools/setup_cross.sh installs (run it once as root).
#
#   quick  (the default; CI) the library and the test programs of the
#          formats and sizes that differ between processors, listed below;
#          bounded to a few minutes per processor, cold.
#   full   every host test program ("*.host"); the tests of simulated units
#          need this machine's own programs and namespaces and are not built.
#
# Both forms build the same way (-O1, no debug information: half the compile
# time of -O2 -g, with optimised programs under the emulator), so one can
# follow the other in the same directory without recompiling the library.
set -euo pipefail

src=$(cd "$(dirname "$0")/.." && pwd)
jobs=${TAVO_CROSS_JOBS:-2}

# The quick set: every program that checks an on-disk or packed format, a
# size computation or text whose bytes must not depend on the processor.
# Measured (s390x, CPU seconds at -O2 -g with other builds running): the
# library 270 s for 184 files, the updater's objects 72 s, the 32 host test
# programs 6 to 24 s each (298 s); -O1 -g0 halves a program's time (md5_crypt
# 4.2 s against 8.0 s; -O0 -g0 3.3 s). Left to full: the programs of string
# helpers, error state, the account cache's lists and the web file manager
# layer (no stored format), and those whose cases skip under the emulator
# (address-space limits).
quick_tests=(
  sdk_list_pack_test        # packed string lists: fixed big-endian bytes
  sdk_list_test             # string lists: block layout, sizes, offsets
  sdk_hash_test             # string hashes: slots, offsets, growth formula
  sdk_log_walk_test         # ring-log records and header: fixed big-endian bytes
  sdk_bdb_test              # record store: special records and stamps, fixed bytes per byte order
  sdk_codepage_convert_test # code pages: every converter (big-endian package on s390x) against iconv
  sdk_unicode_upper_test    # UTF-8 case mapping of every character
  sdk_unicode_compare_test  # Unicode comparisons of UTF-8 text
  sdk_file_key_value_test   # key/value files: bytes written and read
  sdk_file_line_test        # line files: bytes written and read
  sdk_user_record_test      # passwd lines, user records and their block layout
  sdk_share_record_test     # packed share records
  sdk_smb_hash_test         # Samba password hashes (MD4 and DES words)
  sdk_md5_crypt_test        # MD5-crypt (little-endian words inside MD5)
  updater_engine_test       # flash directory entries, plans, backup records
  updater_driver_test       # the package's VERSION, partition layouts, driver requests
)

# Under the emulator the comparison of every character of every code page
# with the C library's converters takes most of the quick run (about 390 of
# 475 CPU seconds on s390x); quick compares one code page of each kind
# (single-byte, double-byte, EUC) and full compares them all.
quick_exclude='CodePageAgainstReference\.[A-Za-z]+/tavo_(win_(greek|westeuro|latin2|icelandic|cyrillic|chinsimp|korean|chintrad|easteuro_1250|cyrillic_1251|westeuro_1252|greek_1253)|mac_[a-z_]+|euc_(japanese|chinsimp|chintrad))$'

usage() {
  echo "usage: tools/cross.sh <armhf|s390x|all> [quick|full]" >&2
  exit 2
}

[ $# -ge 1 ] && [ $# -le 2 ] || usage
case $1 in
armhf | s390x) arches=("$1") ;;
all) arches=(armhf s390x) ;;
*) usage ;;
esac
mode=${2:-quick}
case $mode in
quick | full) ;;
*) usage ;;
esac

say() { echo "cross: $*"; }

# The native build that holds the code-page build tools: build-hosttools,
# made here, or any native build of the project named by TAVO_HOST_BUILD
# (CI names its normal build, which has them already).
host_build=${TAVO_HOST_BUILD:-$src/build-hosttools}

host_tools() {
  local dir=$host_build
  say "code-page build tools, natively, in $dir"
  if [ ! -f "$dir/CMakeCache.txt" ]; then
    cmake -S "$src" -B "$dir" -DCMAKE_BUILD_TYPE=Release -DTAVO_BUILD_TESTS=OFF -DTAVO_BUILD_BENCH=OFF >/dev/null
  fi
  cmake --build "$dir" -j"$jobs" --target tavo_charmap_ucm tavo_ucm_dump >/dev/null
}

cross() {
  local arch=$1 dir=$src/build-cross-$1 started=$SECONDS
  local tests=""
  if [ "$mode" = quick ]; then tests=$(
    IFS=';'
    echo "${quick_tests[*]}"
  ); fi
  say "$arch ($mode) in $dir"
  cmake -S "$src" -B "$dir" \
    -DCMAKE_TOOLCHAIN_FILE="$src/cmake/toolchains/$arch.cmake" \
    -DTAVO_HOST_TOOLS_DIR="$host_build/bin" \
    -DCMAKE_BUILD_TYPE=CrossCheck \
    -DCMAKE_C_FLAGS_CROSSCHECK="-O1 -g0" -DCMAKE_CXX_FLAGS_CROSSCHECK="-O1 -g0" \
    -DTAVO_WERROR=ON -DTAVO_BUILD_BENCH=OFF \
    -DTAVO_CROSS_TESTS="$tests" >/dev/null
  if [ "$mode" = quick ]; then
    cmake --build "$dir" -j"$jobs" --target "${quick_tests[@]}"
  else
    cmake --build "$dir" -j"$jobs"
  fi
  local built=$SECONDS
  say "$arch: built in $((built - started)) s; running the host tests under qemu"
  local rc=0
  local select=(-L '\.host$')
  [ "$mode" = full ] || select+=(-E "$quick_exclude")
  ctest --test-dir "$dir" "${select[@]}" -j"$jobs" --output-on-failure --timeout 600 || rc=$?
  say "$arch ($mode): build $((built - started)) s, tests $((SECONDS - built)) s"
  return $rc
}

host_tools
failed=()
for arch in "${arches[@]}"; do
  cross "$arch" || failed+=("$arch")
done
if ((${#failed[@]})); then
  say "failed: ${failed[*]}"
  exit 1
fi

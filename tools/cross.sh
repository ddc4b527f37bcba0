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
# build tools come from a native build in build-hosttools, built here first).
# Needs what tools/setup_cross.sh installs (run it once as root).
#
#   quick  (the default; CI) the library and the test programs of the
#          formats and sizes that differ between processors, listed below;
#          bounded to a few minutes per processor, cold.
#   full   every host test program ("*.host"); the tests of simulated units
#          need this machine's own programs and namespaces and are not built.
#
# Both forms build the same way (-O1, no debug information: the fastest
# compile whose programs still run quickly under the emulator), so one can
# follow the other in the same directory without recompiling the library.
set -euo pipefail

src=$(cd "$(dirname "$0")/.." && pwd)
jobs=${TAVO_CROSS_JOBS:-2}

# The quick set: every program that checks an on-disk or packed format, a
# size computation or text whose bytes must not depend on the processor.
# Compile times measured cold at -O1 on this 2-core machine under "cross.sh
# <arch> quick" are ~5-12 s per program (the library itself ~40 s).
quick_tests=(
  sdk_list_pack_test       # packed string lists: fixed bytes of a packed list
  sdk_hash_test            # string hashes: block layout, offsets, growth
  sdk_list_test            # string lists: block layout, sizes, offsets
  sdk_list_memory_test     # block sizes and growth arithmetic of lists and hashes
  sdk_log_walk_test        # ring-log records: fixed big-endian bytes
  sdk_bdb_test             # record store: special records and stamps in host order
  sdk_codepage_convert_test  # code pages: every converter against iconv
  sdk_unicode_upper_test   # Unicode case mapping of UTF-8 text
  sdk_unicode_compare_test # Unicode comparisons
  sdk_file_key_value_test  # key/value files: bytes written
  sdk_file_line_test       # line files: bytes written
  sdk_user_record_test     # passwd/shadow/smbpasswd lines and packed user records
  sdk_share_record_test    # packed share records
  sdk_smb_hash_test        # password hashes (MD4/DES byte order)
  sdk_md5_crypt_test       # MD5-crypt
  sdk_base64_test          # Base64
  updater_engine_test      # flash directory entries, partition tables, plans
  updater_driver_test      # the update package's VERSION reading, layouts, kernel requests
)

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

host_tools() {
  local dir=$src/build-hosttools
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
    -DTAVO_HOST_TOOLS_DIR="$src/build-hosttools/bin" \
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
  ctest --test-dir "$dir" -L '\.host$' -j"$jobs" --output-on-failure --timeout 600 || rc=$?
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

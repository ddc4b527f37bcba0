#!/usr/bin/env bash
# Installs the library from the build directory $1 into a staging folder of
# that build, then builds and runs a consumer outside the project three ways:
# through the CMake package (shared and static library) and through
# pkg-config. Also checks that ignoring the result of a fallible operation
# warns. Everything it makes stays under $1/package-test.
set -euo pipefail
build=$1
here=$(cd "$(dirname "$0")" && pwd)
work=$build/package-test
rm -rf "$work"
mkdir -p "$work"
stage=$work/stage

cmake --install "$build" --prefix "$stage" >/dev/null
libdir=$(find "$stage" -name 'libtavosdk.so.*' -printf '%h\n' | head -n 1)
[ -n "$libdir" ] || { echo "package test: no shared library installed" >&2; exit 1; }

echo "== CMake package"
cmake -S "$here" -B "$work/consumer" -DCMAKE_PREFIX_PATH="$stage" >/dev/null
cmake --build "$work/consumer" >/dev/null
LD_LIBRARY_PATH=$libdir "$work/consumer/consumer_shared"
"$work/consumer/consumer_static"
# The shared library exports the C API and nothing else.
others=$(nm -D --defined-only "$libdir/libtavosdk.so" | awk '{print $3}' | grep -Ev '^(TLIB|TAVO|SzTLIB|PtlTLIB|SzSDKIWrapMD5Encrypt$|UserDB(Lm|Nt)HashHex$|UserDBDomainBuild$|UserDbConfSyncTimeSet$|USERI(Rename|Remove)TmpFiles$|SzBase64EncodeOneLine$|Base64Decode$|NetBackup(SetAuthUser|SetRsyncdSecrets|DelSecret|IsBackupUser)$|GroupDbConfSyncTimeSet$|GROUPI(Rename|Remove)TempFiles$|RemoveSameUsers$|ShareAllocFromConf$|ShareFTypeSetToConf$)' || true)
[ -z "$others" ] || { echo "package test: symbols beyond the C API exported: $others" >&2; exit 1; }

echo "== pkg-config"
export PKG_CONFIG_PATH=$libdir/pkgconfig
# shellcheck disable=SC2046 # the flags are separate words
gcc -std=c11 -Wall -Werror -o "$work/consumer_pc" "$here/consumer.c" $(pkg-config --cflags --libs tavosdk)
LD_LIBRARY_PATH=$libdir "$work/consumer_pc"

echo "== an ignored result warns"
# shellcheck disable=SC2046
if gcc -std=c11 -Werror=unused-result -c -o "$work/ignored.o" "$here/ignored_result.c" $(pkg-config --cflags tavosdk) 2>"$work/ignored.log"; then
  echo "package test: ignoring the result of TLIBFileLock compiled without a warning" >&2
  exit 1
fi
grep -q "unused-result" "$work/ignored.log"
echo "package test: ok"

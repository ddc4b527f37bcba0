#!/usr/bin/env bash
# Installs what the builds for other processors need (tools/cross.sh):
#   - on this machine: Debian's cross compilers for armhf (32-bit ARM,
#     little-endian) and s390x (64-bit, big-endian), and qemu-user, which
#     runs their test programs here;
#   - per processor, a sysroot under /opt/tavo-cross/<arch> with the target
#     libraries the project links (Berkeley DB 5.3 and its 1.85 interface,
#     ICU, libxcrypt, nettle, zlib, GoogleTest/GoogleMock, FUSE 3 for the
#     flash simulator). The target packages are downloaded one by one
#     ("apt-get download", with a private package index of that processor
#     under /opt/tavo-cross/apt/<arch>, so this machine's own apt and dpkg
#     configuration stay as they are) and unpacked with "dpkg -x": installed
#     through dpkg's multiarch they conflict with this machine's packages.
#     Only the listed packages are fetched, never their dependencies: the C
#     and C++ runtimes come with the cross compilers, and the sysroot links
#     to them so that qemu finds a whole system under one prefix (-L).
# Safe to run again: it installs only what is missing and rebuilds a sysroot
# only when its list of packages changed. Needs root (tools/setup.sh, which
# it runs first, installs the host's own build packages).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=${TAVO_CROSS_ROOT:-/opt/tavo-cross}

# The target packages of every sysroot: the -dev packages and the runtime
# libraries their .so links point at.
target_packages=(
  libdb5.3-dev libdb5.3
  libicu-dev libicu72
  libcrypt-dev libcrypt1
  nettle-dev libnettle8 libhogweed6
  zlib1g-dev zlib1g
  libgtest-dev libgmock-dev
  libfuse3-dev libfuse3-3
)
# Of the target's C library package only its iconv converters (gconv) are
# taken (the tests compare the code pages with iconv); the rest comes with
# the cross compilers.
gconv_package=libc6

say() { echo "setup_cross: $*"; }

if [ "$(id -u)" -ne 0 ]; then
  echo "setup_cross: run as root (it installs packages and writes $root)" >&2
  exit 1
fi

say "host packages of the native build (tools/setup.sh)"
bash "$here/setup.sh"

host_packages=(
  gcc-arm-linux-gnueabihf g++-arm-linux-gnueabihf
  gcc-s390x-linux-gnu g++-s390x-linux-gnu
  qemu-user
)
missing=()
for p in "${host_packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
  say "installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
else
  say "cross compilers and qemu-user already installed"
fi

# make_sysroot <debian arch> <GNU triplet>
make_sysroot() {
  local arch=$1 triplet=$2
  local sysroot=$root/$arch apt_dir=$root/apt/$arch
  local wanted stamp=$root/$arch/.tavo-sysroot
  wanted=$(printf '%s\n' "${target_packages[@]}" "$gconv_package:gconv")
  if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$wanted" ]; then
    say "sysroot $sysroot is complete"
    return
  fi
  say "making the sysroot $sysroot"
  rm -rf "$sysroot" "$apt_dir"
  mkdir -p "$sysroot" "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial" "$apt_dir/debs"
  : >"$apt_dir/status"
  # A private index of the target processor's packages from this machine's
  # Debian sources (binary packages of "main" only, no translations).
  local apt_opts=(
    -o "APT::Architecture=$arch" -o "APT::Architectures=$arch"
    -o "Dir::State::Lists=$apt_dir/lists" -o "Dir::State::status=$apt_dir/status"
    -o "Dir::Cache=$apt_dir/cache" -o "Dir::Cache::pkgcache=" -o "Dir::Cache::srcpkgcache="
    -o "Acquire::Languages=none" -o "APT::Sandbox::User=root"
    -o "Acquire::IndexTargets::deb::DEP-11::DefaultEnabled=false"
    -o "Acquire::IndexTargets::deb::Contents-deb::DefaultEnabled=false"
  )
  say "reading Debian's $arch package index"
  apt-get -qq "${apt_opts[@]}" update
  say "downloading ${#target_packages[@]} $arch packages"
  local pkgs=()
  for p in "${target_packages[@]}"; do pkgs+=("$p:$arch"); done
  (cd "$apt_dir/debs" && apt-get -qq "${apt_opts[@]}" download "${pkgs[@]}")
  (cd "$apt_dir" && apt-get -qq "${apt_opts[@]}" download "$gconv_package:$arch")
  say "downloaded $(du -ch "$apt_dir"/debs/*.deb "$apt_dir"/*.deb | tail -n1 | cut -f1) of packages and $(du -sh "$apt_dir/lists" | cut -f1) of index"
  for deb in "$apt_dir"/debs/*.deb; do
    dpkg -x "$deb" "$sysroot"
  done
  dpkg -x "$apt_dir/${gconv_package}_"*.deb "$apt_dir/libc"
  mkdir -p "$sysroot/usr/lib/$triplet"
  mv "$apt_dir/libc/usr/lib/$triplet/gconv" "$sysroot/usr/lib/$triplet/gconv"
  # Links the packages made absolute point into the sysroot.
  local link target
  while IFS= read -r -d '' link; do
    target=$(readlink "$link")
    if [[ $target == /* ]]; then ln -sfn "$sysroot$target" "$link"; fi
  done < <(find "$sysroot" -type l -print0)
  # The cross compilers' C and C++ runtimes (and the dynamic loader, at the
  # place the programs name it) under the sysroot, for qemu -L.
  mkdir -p "$sysroot/usr/lib/$triplet" "$sysroot/lib"
  local lib
  for lib in /usr/"$triplet"/lib/*.so*; do
    [ -e "$sysroot/usr/lib/$triplet/${lib##*/}" ] || ln -s "$lib" "$sysroot/usr/lib/$triplet/${lib##*/}"
  done
  for lib in /usr/"$triplet"/lib/ld*.so*; do
    ln -sfn "$lib" "$sysroot/lib/${lib##*/}"
  done
  # The index and the packages are not needed once unpacked.
  rm -rf "$apt_dir"
  printf '%s\n' "$wanted" >"$stamp"
  say "sysroot $sysroot: $(du -sh "$sysroot" | cut -f1)"
}

make_sysroot armhf arm-linux-gnueabihf
make_sysroot s390x s390x-linux-gnu
say "done"

#!/usr/bin/env bash
# Takes respack as a user would and builds three small C programs against it:
#   1. configures, builds and installs respack (library, header, CMake package, respack.pc, tool)
#      into a fresh prefix, and checks what was installed;
#   2. builds the consumer with find_package(respack), with pkg-config, and with add_subdirectory
#      of the source tree;
#   3. runs each: it saves an image set with SaveImgFile, the installed `respack create` packs it,
#      and the consumer mounts the package, loads the set, frees it, saves it again and loads that.
# Usage: run_consumers.sh [BUILD_DIR]
# With BUILD_DIR (a build of this tree that has the tool, as scripts/test.sh makes), step 1
# installs from it instead of building the library again; the install then goes to another prefix
# than the one configured, which the installed files must bear. Builds live under build/consumers
# (or RESPACK_CONSUMERS_DIR) and are reused by later runs; the prefix and the run folders are made
# afresh. Linux only. Exits non-zero on any failure.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
work=${RESPACK_CONSUMERS_DIR:-$root/build/consumers}
jobs=$(nproc 2>/dev/null || echo 2)
mkdir -p "$work"
work=$(cd "$work" && pwd)
prefix=$work/prefix
rm -rf "$prefix" "$work/run"

step() { printf -- '-- %s\n' "$*"; }
fail() { echo "run_consumers.sh: $*" >&2; exit 1; }

version=$(sed -n 's/^#define RESPACK_VERSION_\(MAJOR\|MINOR\|PATCH\) \([0-9][0-9]*\)$/\2/p' \
  "$root/include/respack/respack.h" | paste -sd.)
major=${version%%.*}
[[ "$version" =~ ^[0-9]+\.[0-9]+\.[0-9]+$ ]] || fail "cannot read the version from respack.h"

if [ $# -ge 1 ]; then
  step "Installing respack $version from $1 into $prefix"
  cmake --build "$1" -j"$jobs" --target respack respack_tool >/dev/null
  cmake --install "$1" --prefix "$prefix" >/dev/null
else
  step "Building respack $version and installing it into $prefix"
  cmake -S "$root" -B "$work/library" -DCMAKE_BUILD_TYPE=Release -DRESPACK_BUILD_TESTS=OFF \
    -DRESPACK_BUILD_EXAMPLES=OFF -DCMAKE_INSTALL_PREFIX="$prefix" >/dev/null
  cmake --build "$work/library" -j"$jobs" --target respack respack_tool >/dev/null
  cmake --install "$work/library" >/dev/null
fi

export PKG_CONFIG_PATH=$(dirname "$(find "$prefix" -name respack.pc -print -quit)")
libdir=$(pkg-config --variable=libdir respack)
[ "$(pkg-config --modversion respack)" = "$version" ] || fail "respack.pc gives another version"
for file in "$prefix/include/respack/respack.h" "$prefix/bin/respack" \
            "$libdir/cmake/respack/respackConfig.cmake" \
            "$libdir/cmake/respack/respackConfigVersion.cmake" \
            "$libdir/librespack.so" "$libdir/librespack.so.$major" "$libdir/librespack.so.$version"; do
  [ -e "$file" ] || fail "$file was not installed"
done
soname=$(objdump -p "$libdir/librespack.so" | awk '$1 == "SONAME" { print $2 }')
[ "$soname" = "librespack.so.$major" ] || fail "the library's soname is '$soname'"
[ -z "$(find "$prefix" -name '*.a')" ] || fail "a static library was installed"

step "Building the consumer with find_package(respack)"
cmake -S "$here/find_package" -B "$work/find_package" -DCMAKE_PREFIX_PATH="$prefix" \
  -DRESPACK_REQUIRED_VERSION="$version" >/dev/null
cmake --build "$work/find_package" >/dev/null

step "Building the consumer with pkg-config"
mkdir -p "$work/pkg_config"
make --no-print-directory -s -f "$here/pkg_config/Makefile" O="$work/pkg_config" -B

step "Building the consumer with add_subdirectory(respack's source tree)"
cmake -S "$here/add_subdirectory" -B "$work/add_subdirectory" -DRESPACK_SOURCE_DIR="$root" \
  >/dev/null
cmake --build "$work/add_subdirectory" -j"$jobs" >/dev/null

# One round per consumer: save a set, pack it with the installed tool, take the loose set away so
# that only the package holds it, then mount, load, free and save.
for kind in find_package pkg_config add_subdirectory; do
  step "Running the $kind consumer"
  consumer=$work/$kind/consumer
  run=$work/run/$kind
  mkdir -p "$run/sets"
  "$consumer" save "$run"
  (cd "$run" && "$prefix/bin/respack" create consumer.pkg sets >/dev/null)
  rm -r "$run/sets"
  "$consumer" load "$run/consumer.pkg" "$run/resaved.img"
done
step "All three consumers passed"

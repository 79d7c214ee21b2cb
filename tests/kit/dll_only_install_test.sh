#!/usr/bin/env bash
# Builds the Windows DLL alone, as docs/windows.md shows (tests off, `--target respack`), installs
# it with `cmake --install` into a staging folder (DESTDIR) under the prefix /respack, and checks
# that exactly the library's files are there: the DLL, both import libraries, the export list, the
# header, the CMake package, respack.pc with the prefix /respack, the license; and no tool, which
# was not built.
#
# Usage: dll_only_install_test.sh BUILD_DIR STAGE_DIR
# BUILD_DIR is configured when it is not yet, and reused by later runs; STAGE_DIR is emptied first.
# Exits non-zero on any failure.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
[ $# -eq 2 ] || { echo "Usage: dll_only_install_test.sh BUILD_DIR STAGE_DIR" >&2; exit 2; }
build=$1
stage=$2
jobs=$(nproc 2>/dev/null || echo 2)

step() { printf -- '-- %s\n' "$*"; }
fail() { echo "dll_only_install_test.sh: $*" >&2; exit 1; }

step "Building the DLL alone in $build"
cmake -S "$root" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-i686-w64-mingw32.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DRESPACK_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j"$jobs" --target respack >/dev/null
# A tool left from another build in this folder would be installed: this test wants none.
rm -f "$build/tools/respack/respack.exe"

step "Installing it into $stage/respack"
rm -rf "$stage"
DESTDIR="$stage" cmake --install "$build" --prefix /respack >/dev/null ||
  fail "cmake --install failed"

expected=$(printf '%s\n' bin/respack.dll include/respack/respack.h lib/librespack.dll.a \
  lib/respack.lib lib/respack.def lib/pkgconfig/respack.pc share/doc/respack/LICENSE \
  lib/cmake/respack/respackConfig.cmake lib/cmake/respack/respackConfigVersion.cmake \
  lib/cmake/respack/respackTargets.cmake lib/cmake/respack/respackTargets-release.cmake | sort)
installed=$(cd "$stage/respack" && find . -type f | sed 's|^\./||' | sort)
if [ "$installed" != "$expected" ]; then
  diff <(echo "$expected") <(echo "$installed") >&2 || true
  fail "the installed files differ from the library's (< expected, > installed)"
fi
cmp -s "$root/include/respack/respack.h" "$stage/respack/include/respack/respack.h" ||
  fail "the installed header is not the source's"
grep -qx 'prefix=/respack' "$stage/respack/lib/pkgconfig/respack.pc" ||
  fail "respack.pc does not name the prefix /respack"
# The CMake package's target links the mingw-w64 import library and runs the DLL.
targets=$stage/respack/lib/cmake/respack/respackTargets-release.cmake
grep -q 'IMPORTED_IMPLIB_RELEASE "${_IMPORT_PREFIX}/lib/librespack.dll.a"' "$targets" ||
  fail "the CMake package does not link lib/librespack.dll.a"
grep -q 'IMPORTED_LOCATION_RELEASE "${_IMPORT_PREFIX}/bin/respack.dll"' "$targets" ||
  fail "the CMake package does not name bin/respack.dll"
for library in librespack.dll.a respack.lib; do
  i686-w64-mingw32-objdump -t "$stage/respack/lib/$library" 2>/dev/null | grep '__imp__AddPackage$' >/dev/null ||
    llvm-readobj "$stage/respack/lib/$library" | grep 'Symbol: __imp__AddPackage$' >/dev/null ||
    fail "lib/$library does not import AddPackage"
done
step "The DLL-only build installs"

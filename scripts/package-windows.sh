#!/usr/bin/env bash
# Makes the Windows kit, respack-VERSION-win32.zip: the 32-bit respack.dll, its import libraries
# for Microsoft's linker (respack.lib) and for mingw-w64 (librespack.dll.a), the export list
# (respack.def), include/respack/respack.h, the tool respack.exe, LICENSE and README-windows.txt,
# in one folder respack-VERSION-win32/.
#
# Usage: package-windows.sh [BUILD_DIR]
# Without BUILD_DIR it installs the Debian packages it misses (scripts/install-deps.sh windows),
# configures a Release build of the DLL and the tool in build/windows-kit and makes the kit there.
# With BUILD_DIR, a Windows build of this tree configured with the tool (scripts/test-windows.sh
# passes its own), it makes the kit in that build. Prints the path of the zip on its last line.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
jobs=$(nproc 2>/dev/null || echo 2)

if [ $# -ge 1 ]; then
  build=$(cd "$1" && pwd)
else
  bash scripts/install-deps.sh windows >&2
  build="$root/build/windows-kit"
  cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-i686-w64-mingw32.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DRESPACK_BUILD_TESTS=OFF -DRESPACK_BUILD_EXAMPLES=OFF \
    -DRESPACK_BUILD_TOOLS=ON >&2
fi

cmake --build "$build" -j"$jobs" --target respack_windows_kit >&2
# The project's version, which CMake takes from the header's three version lines.
version=$(sed -n 's/^#define RESPACK_VERSION_\(MAJOR\|MINOR\|PATCH\) \([0-9][0-9]*\)$/\2/p' \
  include/respack/respack.h | paste -sd.)
zip="$build/respack-$version-win32.zip"
[ -f "$zip" ] || { echo "package-windows.sh: $zip was not made" >&2; exit 1; }
echo "$zip"

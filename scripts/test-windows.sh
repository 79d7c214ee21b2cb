#!/usr/bin/env bash
# Builds the 32-bit Windows DLL and the test programs with mingw-w64 and runs the whole test suite
# under wine; then makes the Windows kit from that build and tests it (tests/kit/kit_test.sh), and
# builds the DLL alone and installs it (tests/kit/dll_only_install_test.sh). Needs what
# `install-deps.sh windows` installs and unpacks (the packages, and libdeflate's sources in
# build/deps/libdeflate). Exits non-zero on any failure.
#
# The wine prefix lives in the build folder, so nothing outside it is touched; no display is needed.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
jobs=$(nproc 2>/dev/null || echo 2)
build="$root/build/windows"

stage() { printf '\n==== %s ====\n' "$*"; }

for tool in i686-w64-mingw32-g++ wine wineboot wineserver; do
  command -v "$tool" >/dev/null || { echo "$tool is missing: run scripts/install-deps.sh windows" >&2; exit 1; }
done

stage "Windows build (i686, mingw-w64)"
cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-i686-w64-mingw32.cmake" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j"$jobs"

# A private 32-bit prefix, quiet, with no window system and without the offers to install Mono and
# Gecko, which would wait for a click.
export WINEPREFIX="$build/wineprefix"
export WINEARCH=win32
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY

stage "Wine prefix"
# One wine server for the whole run instead of one per test program; a server left behind by an
# interrupted run in this prefix is replaced. It is stopped on the way out, whatever happens.
mkdir -p "$WINEPREFIX"
wineserver -k >/dev/null 2>&1 || true
wineserver -p
trap 'wineserver -k >/dev/null 2>&1 || true' EXIT
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  echo "Initialising $WINEPREFIX"
  wineboot -i >/dev/null 2>&1 || { echo "wineboot failed" >&2; exit 1; }
fi
# The first program started in a prefix also starts wine's background services, which keep the
# standard handles they were given until the server stops. Starting them here, on /dev/null, keeps
# them off the output pipes CTest reads from each test program (it would wait on those until its
# timeout).
wine cmd /c exit >/dev/null 2>&1 || { echo "wine cannot run programs in $WINEPREFIX" >&2; exit 1; }

stage "Windows tests under wine"
ctest --test-dir "$build" --output-on-failure -j"$jobs"

# The kit is made from this build (its DLL and tool, stripped), as scripts/package-windows.sh makes
# it from a Release build, and then taken apart and used in a folder of its own.
stage "Windows kit: made, unpacked, linked against by two hosts, run under wine"
kit_zip=$(bash scripts/package-windows.sh "$build" | tail -n 1)
bash tests/kit/kit_test.sh "$kit_zip" "$build/kit-test"

stage "Windows DLL built alone and installed with cmake --install"
bash tests/kit/dll_only_install_test.sh "$root/build/windows-dll" "$root/build/windows-dll-stage"

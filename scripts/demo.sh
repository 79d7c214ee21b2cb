#!/usr/bin/env bash
# The respack demo: builds the library, the tool and the demo programs, then in a fresh folder
#   1. writes a few image sets with SaveImgFile,
#   2. packs the folder of sets into demo.pkg with `respack create`, and lists and verifies it,
#   3. moves the packed sets off the disk and writes package.cfg naming demo.pkg,
#   4. runs a host that loads the shared library (which mounts demo.pkg from package.cfg) and loads
#      every set with LoadImgFile, plus one set that exists only on disk.
# Installs whatever Debian packages are missing first.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
jobs=$(nproc 2>/dev/null || echo 2)

bash scripts/install-deps.sh linux

stage() { printf '\n==== %s ====\n' "$*"; }

stage "Building"
cmake -S . -B build/linux -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build/linux -j"$jobs" --target respack respack_tool respack_demo_sets respack_demo_host

build="$root/build/linux"
respack="$build/tools/respack/respack"
run="$build/demo-run"
rm -rf "$run"
mkdir -p "$run"
# The host, the library and package.cfg sit side by side, as in an installed program.
cp "$build/examples/demo-host" "$build/librespack.so" "$run/"
cd "$run"

stage "1. Writing image sets with SaveImgFile"
"$build/examples/demo-make-sets" sets loose

stage "2. Packing them: respack create demo.pkg sets"
"$respack" create demo.pkg sets
echo
"$respack" verify demo.pkg

stage "3. Moving the packed sets away and naming the package in package.cfg"
mv sets sets.packed
echo "demo.pkg" > package.cfg
echo "package.cfg: $(cat package.cfg)"

stage "4. The host loads the library and every set"
# Names in any letter case and with either separator find the packed entries; loose/splash.img is
# in no package and comes from the disk.
./demo-host 'sets\icons.img' 'sets/tiles.img' 'SETS\Portraits.IMG' 'sets\ui\buttons.img' \
  'sets/ui/cursor.img' 'loose/splash.img'

stage "Done (files in build/linux/demo-run)"

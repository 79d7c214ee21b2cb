#!/usr/bin/env bash
# Runs every test: the Linux build, programs built against the installed library, the same suite
# under AddressSanitizer and UndefinedBehaviorSanitizer, the concurrency and authoring tests under
# ThreadSanitizer, every fuzz target for a bounded time, and the 32-bit Windows build under wine.
# Installs whatever Debian packages are missing first. Exits non-zero on any failure.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
jobs=$(nproc 2>/dev/null || echo 2)

bash scripts/install-deps.sh linux windows fuzz

stage() { printf '\n==== %s ====\n' "$*"; }

stage "Linux build"
cmake -S . -B build/linux -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build/linux -j"$jobs"
stage "Linux tests"
ctest --test-dir build/linux --output-on-failure -j"$jobs"

stage "Programs built against the installed library (find_package, pkg-config, add_subdirectory)"
bash tests/consumers/run_consumers.sh build/linux

stage "Linux build with AddressSanitizer and UndefinedBehaviorSanitizer"
cmake -S . -B build/sanitize -DCMAKE_BUILD_TYPE=Debug -DRESPACK_SANITIZE=ON >/dev/null
cmake --build build/sanitize -j"$jobs"
stage "Linux tests under the sanitizers"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build/sanitize --output-on-failure -j"$jobs"

stage "Concurrency and authoring tests under ThreadSanitizer"
cmake -S . -B build/tsan -DCMAKE_BUILD_TYPE=Debug -DRESPACK_TSAN=ON -DRESPACK_BUILD_TOOLS=OFF \
  -DRESPACK_BUILD_EXAMPLES=OFF >/dev/null
cmake --build build/tsan -j"$jobs" --target test_concurrency test_authoring
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 build/tsan/tests/test_concurrency
# Authoring packs, compares, checks and extracts on worker threads.
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 build/tsan/tests/test_authoring

# A fixed number of inputs from a fixed seed: every machine runs the same inputs, so a failure here
# can be replayed anywhere with the same command. Longer random runs: scripts/fuzz.sh SECONDS.
stage "Fuzz targets, built with clang, 60,000 inputs each from seed 1"
bash scripts/fuzz.sh --runs 60000 --seed 1

if [ -f scripts/test-windows.sh ]; then
  bash scripts/test-windows.sh
fi

stage "All tests passed"

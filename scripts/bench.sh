#!/usr/bin/env bash
# Builds the benchmarks in build/bench (Release) and runs them once, briefly: the whole run takes
# about a minute or two. Extra arguments go to the benchmark program, e.g. --benchmark_filter=Mount.
set -euo pipefail
cd "$(dirname "$0")/.."

cmake -S . -B build/bench -DCMAKE_BUILD_TYPE=Release -DRESPACK_BUILD_BENCHMARKS=ON \
  -DRESPACK_BUILD_TESTS=OFF >/dev/null
cmake --build build/bench -j2 --target respack_bench
build/bench/bench/respack_bench --benchmark_min_time=0.2 "$@"

#!/usr/bin/env bash
# Builds the benchmarks in build/bench (Release) and runs each three times briefly, printing the
# mean, median and spread; the corpus load benchmarks generate about 200 MB of image sets first and
# run five times each, so the whole run takes a few minutes. The figures also go to
# build/bench/results.json. Extra arguments go to the benchmark program, e.g.
# --benchmark_filter=Mount. Then the plain inflate timing program compares zlib and libdeflate on a
# 40 MB corpus (the same program built for Windows gives the 32-bit figures under wine), and
# 6,000 random loads of 1,500 image sets run on 2, 10, 32 and 64 threads at once.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh linux bench

cmake -S . -B build/bench -DCMAKE_BUILD_TYPE=Release -DRESPACK_BUILD_BENCHMARKS=ON \
  -DRESPACK_BUILD_TESTS=OFF >/dev/null
cmake --build build/bench -j2 --target respack_bench respack_inflate_timing \
  respack_crowded_load
build/bench/bench/respack_bench --benchmark_min_time=0.3 --benchmark_repetitions=3 \
  --benchmark_report_aggregates_only=true --benchmark_out=build/bench/results.json \
  --benchmark_out_format=json "$@"
build/bench/bench/respack_inflate_timing 40 5
build/bench/bench/respack_crowded_load

#!/usr/bin/env bash
# Builds the libFuzzer targets with clang in build/fuzz and runs each for a bounded time, starting
# from seed inputs written by make_fuzz_seeds. Crashing inputs land in build/fuzz/run/artifacts/.
# The targets' own output (the tool's messages) is closed; libFuzzer and the sanitizers still report.
# Usage: fuzz.sh [seconds per target, default 60] [target ...]
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh linux fuzz
seconds=${1:-60}
shift || true

CC=clang CXX=clang++ cmake -S . -B build/fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DRESPACK_BUILD_FUZZERS=ON -DRESPACK_BUILD_TESTS=OFF >/dev/null
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  targets=($(sed -n 's/^respack_add_fuzzer(\(.*\))$/\1/p' fuzz/CMakeLists.txt))
fi
cmake --build build/fuzz -j2 --target make_fuzz_seeds "${targets[@]}"

out=build/fuzz/run
build/fuzz/fuzz/make_fuzz_seeds "$out/seeds"
mkdir -p "$out/artifacts"
status=0
for target in "${targets[@]}"; do
  seeds="$out/seeds/${target#fuzz_}"
  corpus="$out/corpus/${target#fuzz_}"
  mkdir -p "$corpus"
  echo "==== $target for ${seconds}s"
  ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
    "build/fuzz/fuzz/$target" "$corpus" "$seeds" -max_total_time="$seconds" -timeout=10 \
    -rss_limit_mb=2048 -artifact_prefix="$out/artifacts/$target-" -print_final_stats=1 \
    -close_fd_mask=3 \
    || status=1
done
exit $status

#!/usr/bin/env bash
# Builds the libFuzzer targets with clang in build/fuzz and runs each one, starting from seed inputs
# written by make_fuzz_seeds. Crashing inputs land in build/fuzz/run/artifacts/.
# The targets' own output (the tool's messages) is closed; libFuzzer and the sanitizers still report,
# into one log per target under build/fuzz/run/logs/. A line per target is printed as it ends, and
# the report of every target that failed is printed again at the very end, so that it is the last
# thing a CI log shows.
#
# Usage: fuzz.sh [SECONDS] [TARGET ...]       each target for SECONDS (default 60), random seeds
#        fuzz.sh --runs N [--seed S] [TARGET ...]
#                                              each target for exactly N inputs from seed S
#                                              (default 1): the same inputs on every machine, so a
#                                              failure CI meets can be replayed anywhere
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh linux fuzz

limit=(-max_total_time=60)
fixed=no
if [ "${1:-}" = "--runs" ]; then
  runs=$2
  seed=1
  shift 2
  if [ "${1:-}" = "--seed" ]; then
    seed=$2
    shift 2
  fi
  limit=(-runs="$runs" -seed="$seed")
  fixed=yes
elif [ $# -gt 0 ] && [[ $1 =~ ^[0-9]+$ ]]; then
  limit=(-max_total_time="$1")
  shift
fi

CC=clang CXX=clang++ cmake -S . -B build/fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DRESPACK_BUILD_FUZZERS=ON -DRESPACK_BUILD_TESTS=OFF >/dev/null
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  targets=($(sed -n 's/^respack_add_fuzzer(\(.*\))$/\1/p' fuzz/CMakeLists.txt))
fi
cmake --build build/fuzz -j2 --target make_fuzz_seeds "${targets[@]}"

out=build/fuzz/run
build/fuzz/fuzz/make_fuzz_seeds "$out/seeds"
mkdir -p "$out/artifacts" "$out/logs"
failed=()
for target in "${targets[@]}"; do
  seeds="$out/seeds/${target#fuzz_}"
  corpus="$out/corpus/${target#fuzz_}"
  if [ $fixed = yes ]; then
    # A fixed run starts from the seeds alone, as on a fresh clone, and keeps nothing it finds.
    corpus="$out/corpus-fixed/${target#fuzz_}"
    rm -rf "$corpus"
  fi
  log="$out/logs/$target.log"
  mkdir -p "$corpus"
  runLimit=("${limit[@]}")
  # The update target packs a folder three times an input (create, update, a fresh create), each
  # package written and flushed whole: a quarter of the inputs takes it about as long as the
  # slowest of the others.
  if [ $fixed = yes ] && [ "$target" = fuzz_update ]; then
    runLimit=(-runs="$((runs / 4))" -seed="$seed")
  fi
  rc=0
  ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
    "build/fuzz/fuzz/$target" "$corpus" "$seeds" "${runLimit[@]}" -timeout=10 \
    -rss_limit_mb=2048 -artifact_prefix="$out/artifacts/$target-" -print_final_stats=1 \
    -close_fd_mask=3 >"$log" 2>&1 || rc=$?
  runsDone=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
  coverage=$(grep -o 'cov: [0-9]*' "$log" | tail -1 || true)
  printf '%-28s exit %d  %s runs  %s\n' "$target" "$rc" "${runsDone:-?}" "${coverage:-}"
  if [ "$rc" -ne 0 ]; then failed+=("$target"); fi
done

if [ ${#failed[@]} -ne 0 ]; then
  for target in "${failed[@]}"; do
    log="$out/logs/$target.log"
    printf '\n==== %s failed; its report (from %s):\n' "$target" "$log"
    # The report starts at the first sanitizer or libFuzzer error line; show it and what follows.
    start=$(grep -n -m1 -E '^==[0-9]+==|ERROR|runtime error|deadly signal' \
      "$log" | cut -d: -f1 || true)
    if [ -n "$start" ]; then tail -n +"$start" "$log" | head -n 80; else tail -n 40 "$log"; fi
    for input in "$out/artifacts/$target-"*; do
      [ -f "$input" ] || continue
      printf 'input %s (%s bytes), first 256 bytes:\n' "$input" "$(wc -c <"$input")"
      od -A d -t x1 -N 256 "$input"
    done
  done
  printf '\nFuzz targets that failed: %s\n' "${failed[*]}"
  exit 1
fi

#!/usr/bin/env bash
# Runs benchmarks of two builds by turns in one run and prints their figures side by side: the
# benchmarks built from REVISION (default: main) and from the work tree as it is. Turns alternate
# which build goes first, so that other jobs on the machine weigh on both alike; the table gives
# the median of each side over all turns.
#
#   scripts/bench-compare.sh [REVISION] [TURNS] [FILTER]
#
# FILTER is a Google Benchmark filter (default: the corpus load on one and two threads, the mount
# of 100,000 entries, and open-read-close of a 4 KiB and a 256 KiB entry). REVISION is exported
# with `git archive` into build/bench-before/src and built in build/bench-before/build; the work
# tree builds in build/bench, as scripts/bench.sh does. Both are Release builds.
set -euo pipefail
cd "$(dirname "$0")/.."
revision=${1:-main}
turns=${2:-3}
filter=${3:-'BM_CorpusLoad/ours|BM_CorpusLoadThreads|BM_MountPackage/100000|BM_OpenReadClose/KiB:(4|256)/package:1'}
before=build/bench-before
targets=(respack_bench)
options=(-DCMAKE_BUILD_TYPE=Release -DRESPACK_BUILD_BENCHMARKS=ON -DRESPACK_BUILD_TESTS=OFF
         -DRESPACK_BUILD_TOOLS=OFF -DRESPACK_BUILD_EXAMPLES=OFF)

# Exported again only when REVISION names another commit than last time, so that its build is kept.
commit=$(git rev-parse "$revision^{commit}")
if [ "$(cat "$before/src/.revision" 2>/dev/null)" != "$commit" ]; then
  rm -rf "$before/src"
  mkdir -p "$before/src"
  git archive "$commit" | tar -x -C "$before/src"
  echo "$commit" >"$before/src/.revision"
fi
cmake -S "$before/src" -B "$before/build" "${options[@]}" >/dev/null
cmake --build "$before/build" -j2 --target "${targets[@]}" >/dev/null
cmake -S . -B build/bench "${options[@]}" >/dev/null
cmake --build build/bench -j2 --target "${targets[@]}" >/dev/null

# Each run's figures stay in build/bench-compare (emptied first) for a closer look.
out=build/bench-compare
rm -rf "$out"
mkdir -p "$out"
run() {  # run SIDE TURN
  local program=build/bench/bench/respack_bench
  [ "$1" = before ] && program="$before/build/bench/respack_bench"
  "$program" --benchmark_filter="$filter" --benchmark_min_time=0.3 --benchmark_format=json \
    --benchmark_out="$out/$1-$2.json" --benchmark_out_format=json >/dev/null
}
for turn in $(seq "$turns"); do
  if [ $((turn % 2)) = 1 ]; then run before "$turn"; run after "$turn"; else run after "$turn"; run before "$turn"; fi
  echo "turn $turn of $turns done" >&2
done

python3 - "$out" "$revision" <<'EOF'
import json, glob, os, statistics, sys
out, revision = sys.argv[1], sys.argv[2]
figures = {}  # name -> side -> list of (real time in the run's unit, unit, counters)
for path in sorted(glob.glob(os.path.join(out, '*.json'))):
    side = os.path.basename(path).split('-')[0]
    for b in json.load(open(path))['benchmarks']:
        if b.get('run_type') == 'aggregate':
            continue
        counters = {k: v for k, v in b.items() if k.startswith('x_') or k in ('MB/s',)}
        figures.setdefault(b['run_name'], {}).setdefault(side, []).append(
            (b['real_time'], b['time_unit'], counters))
print(f"| Benchmark | before ({revision}): median, best | after (work tree): median, best | after / before: median, best |")
print("|---|---|---|---|")
for name, sides in figures.items():
    if 'before' not in sides or 'after' not in sides:
        continue
    b = statistics.median(t for t, _, _ in sides['before'])
    a = statistics.median(t for t, _, _ in sides['after'])
    bb = min(t for t, _, _ in sides['before'])
    ab = min(t for t, _, _ in sides['after'])
    unit = sides['after'][0][1]
    extra = ''
    limits = [c.get('x_limit') for _, _, c in sides['after'] if 'x_limit' in c]
    limits_before = [c.get('x_limit') for _, _, c in sides['before'] if 'x_limit' in c]
    if limits and limits_before:
        extra = f" (x_limit {statistics.median(limits_before):.3f} / {statistics.median(limits):.3f})"
    print(f"| {name} | {b:.4g}, {bb:.4g} {unit} | {a:.4g}, {ab:.4g} {unit} | {a / b:.3f}, {ab / bb:.3f}{extra} |")
EOF

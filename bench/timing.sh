# Timing for the benchmark scripts: sourced, not run, from the project's root folder. The timing
# functions need $work (a scratch folder) and $rounds.

# The absolute path of the tool to time: the one given, or build/release's, built there in Release
# when it is missing.
tool_to_time() {
  local tool=$1
  if [ -z "$tool" ]; then
    tool=$PWD/build/release/tools/respack/respack
    if [ ! -x "$tool" ]; then
      cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DRESPACK_BUILD_TESTS=OFF \
        -DRESPACK_BUILD_EXAMPLES=OFF >/dev/null
      cmake --build build/release -j2 --target respack_tool >/dev/null
    fi
  fi
  echo "$(cd "$(dirname "$tool")" && pwd)/$(basename "$tool")"
}

# The wall-clock seconds of one run of the command, its output thrown away; a failure ends the run.
seconds() {
  local start=$EPOCHREALTIME
  "$@" >/dev/null 2>"$work/stderr" || { echo "failed: $*" >&2; cat "$work/stderr" >&2; exit 1; }
  local end=$EPOCHREALTIME
  awk -v a="$start" -v b="$end" 'BEGIN { printf "%.4f\n", b - a }'
}
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# compare NAME PREPARE_A 'COMMAND A' PREPARE_B 'COMMAND B': PREPARE_x runs untimed before each
# run of x. Prints the two medians and their ratio B/A.
compare() {
  local name=$1 prepare_a=$2 command_a=$3 prepare_b=$4 command_b=$5
  local times_a=() times_b=()
  eval "$prepare_a"; seconds bash -c "$command_a" >/dev/null
  eval "$prepare_b"; seconds bash -c "$command_b" >/dev/null
  for ((round = 0; round < rounds; ++round)); do
    eval "$prepare_a"; times_a+=("$(seconds bash -c "$command_a")")
    eval "$prepare_b"; times_b+=("$(seconds bash -c "$command_b")")
  done
  local a b
  a=$(printf '%s\n' "${times_a[@]}" | median)
  b=$(printf '%s\n' "${times_b[@]}" | median)
  printf '| %s | `%s` | %.3f s | `%s` | %.3f s | %.2f |\n' "$name" "$command_a" "$a" \
    "$command_b" "$b" "$(awk -v a="$a" -v b="$b" 'BEGIN { print b / a }')"
  median_a=$a
  median_b=$b
}

# bound NAME PREPARE 'COMMAND' RESPACK_TIME OTHER_TIME: the median of COMMAND, PREPARE run untimed
# before each run, and how many times it the two earlier medians are; one row, and the median in
# bound_time.
bound() {
  local name=$1 prepare=$2 command=$3 respack_time=$4 other_time=$5
  local times=()
  eval "$prepare"; seconds bash -c "$command" >/dev/null
  for ((round = 0; round < rounds; ++round)); do
    eval "$prepare"; times+=("$(seconds bash -c "$command")")
  done
  local t
  t=$(printf '%s\n' "${times[@]}" | median)
  bound_time=$t
  printf '| %s | `%s` | %.3f s | %.2f | %.2f |\n' "$name" "$command" "$t" \
    "$(awk -v a="$respack_time" -v t="$t" 'BEGIN { print a / t }')" \
    "$(awk -v b="$other_time" -v t="$t" 'BEGIN { print b / t }')"
}


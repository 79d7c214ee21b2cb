#!/usr/bin/env bash
# Times the respack tool against zip and unzip on a copy of /usr/share/doc, side by side in one
# run: create against `zip -r`, update after one file changed against a fresh create and against
# `zip -r -u` with a flush of the zip (an update flushes the package it writes), extract
# against unzip, `list -1` against `unzip -Z1`. Each command runs ROUNDS times (default 5) after
# one run that is not counted, the two sides taking turns; the medians of the wall-clock times
# are printed, with their ratio. Then the bounds, timed in the same run: what no update can beat
# (a copy of the package and its flush to the disk, which an update must make), and what no
# extraction can beat (writing the same files from an uncompressed tar, or copying the folder,
# and flushing them), each against the times measured above.
#
# Usage: bench/tool_vs_archivers.sh [RESPACK] [ROUNDS]
#   RESPACK  the tool to time (default: build/release/tools/respack/respack, built here in Release
#            when missing)
#
# The copy lives in a scratch folder under ${TMPDIR:-/tmp}: symbolic links are removed (respack
# skips them and zip would follow them), and of files whose paths differ only in letter case or
# separator (which one package cannot hold both of) all but the first in sorted order are removed.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
. "$root/bench/timing.sh"
respack=$(tool_to_time "${1:-}")
rounds=${2:-5}
for program in zip unzip; do
  command -v "$program" >/dev/null || { echo "needs $program" >&2; exit 2; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/respack-tool-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"
cp -r /usr/share/doc doc
find doc -type l -delete
find doc -type f | LC_ALL=C sort | awk '{ key = tolower($0); if (seen[key]++) print }' |
  while IFS= read -r twin; do rm -f -- "$twin"; done
files=$(find doc -type f | wc -l)
bytes=$(du -sb doc | cut -f1)

export respack
echo "Corpus: a copy of /usr/share/doc, $files files, $bytes bytes; $(nproc) cores; $rounds rounds"
echo "each, medians of the wall-clock time."
echo
echo '| What | respack | Time | Other | Time | Other / respack |'
echo '|---|---|---|---|---|---|'
compare "Pack the folder" 'rm -f doc.pkg' '"$respack" create doc.pkg doc' \
  'rm -f doc.zip' 'zip -q -r doc.zip doc'
"$respack" -q create doc.pkg doc
cp doc.pkg base.pkg
# One file changes before each update: the package is the one made before any change, and the file
# gets one line more than it had then (by turns, two lines of the same length).
changed=$(find doc -type f -size +4k | LC_ALL=C sort | sed -n 1p)
cp "$changed" original
flip=0
stamp=$(($(date +%s) + 100))
change_one() {
  cp base.pkg doc.pkg
  flip=$((1 - flip))
  cp original "$changed"
  printf 'changed %d\n' "$flip" >>"$changed"
  # A later time each round: zip -u goes by the times it recorded (to two seconds), respack by the
  # bytes.
  stamp=$((stamp + 10))
  touch -d "@$stamp" "$changed"
}
compare "Update after one file changed, against a fresh create" 'change_one' \
  '"$respack" update doc.pkg doc' 'rm -f fresh.pkg' '"$respack" create fresh.pkg doc'
update_time=$median_a
create_time=$median_b
"$respack" -q update doc.pkg doc
zip -q -r -FS doc.zip doc
compare "Update after one file changed, against zip -u and a flush of the zip" 'change_one' \
  '"$respack" update doc.pkg doc' 'change_one' 'zip -q -r -u doc.zip doc && sync doc.zip'
"$respack" -q update doc.pkg doc
compare "Extract everything" 'rm -rf out-respack' '"$respack" extract -C out-respack doc.pkg' \
  'rm -rf out-unzip' 'unzip -q doc.zip -d out-unzip'
extract_time=$median_a
unzip_time=$median_b
compare "List the names" ':' '"$respack" list -1 doc.pkg' ':' 'unzip -Z1 doc.zip'
echo
echo "The last update and the last fresh create made the same package byte for byte:" \
  "$(cmp -s doc.pkg fresh.pkg && echo yes || echo no)"

# The bounds. An update writes the whole package anew beside the old one and flushes it before it
# replaces it, so a plain copy of the package and a flush of that one file bound it from below (the
# copy without reflinks: the update copies bytes). An extraction writes every file and flushes the
# file system once at the end, so writing the same files without inflating anything (from an
# uncompressed tar, or as a copy of the folder) and the same flush bound it.
tar -cf doc.tar doc
echo
echo '| Bound | Command | Time | respack / bound | other / bound |'
echo '|---|---|---|---|---|'
bound "Copy the package and flush it (update; other: a fresh create)" 'rm -f copy.pkg' \
  'cp --reflink=never doc.pkg copy.pkg && sync copy.pkg' "$update_time" "$create_time"
update_bound=$bound_time
bound "Untar the uncompressed tree and flush (extract; other: unzip)" \
  'rm -rf out-tar && mkdir out-tar' 'tar -xf doc.tar -C out-tar && sync -f out-tar' \
  "$extract_time" "$unzip_time"
extract_bound=$bound_time
bound "Copy the tree and flush (extract; other: unzip)" 'rm -rf out-cp' \
  'cp -r doc out-cp && sync -f out-cp' "$extract_time" "$unzip_time"
echo
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.1f", a / b }'; }
echo "update after one change: $(ratio "$create_time" "$update_time")x faster than a fresh create;" \
  "the copy and flush allow at most $(ratio "$create_time" "$update_bound")x."
echo "extract: $(ratio "$unzip_time" "$extract_time")x faster than unzip; writing the files from" \
  "a tar and flushing allows at most $(ratio "$unzip_time" "$extract_bound")x."

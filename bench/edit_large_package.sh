#!/usr/bin/env bash
# Times the edits of a large package side by side in one run: on a package of about 700 MB (seven
# files of 100 MB that do not compress, packed at level 1), adding a small file against deleting
# the first entry, each on a fresh copy of the package; and, as the bound both meet, copying the
# package and flushing the copy (every edit writes the new package beside the old one and flushes
# it). Each copy is flushed, untimed, before its edit. Each edit also checks every entry it
# carries, as verify would. With an older tool, each edit is also timed against that tool's.
#
# Usage: bench/edit_large_package.sh [RESPACK] [ROUNDS] [OLDER_RESPACK]
#   RESPACK  the tool to time (default: build/release/tools/respack/respack, built here in Release
#            when missing)
#   OLDER_RESPACK  a build of another version of the tool, to time the same edits with
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
. "$root/bench/timing.sh"
respack=$(tool_to_time "${1:-}")
rounds=${2:-5}
older=${3:-}
if [ -n "$older" ]; then older=$(cd "$(dirname "$older")" && pwd)/$(basename "$older"); fi

work=$(mktemp -d "${TMPDIR:-/tmp}/respack-edit-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"
mkdir src
for i in 1 2 3 4 5 6 7; do head -c 100000000 /dev/urandom >"src/f$i.bin"; done
"$respack" -q create --level 1 base.pkg src
echo "a small file to add" >small.txt
export respack older
echo "Package: $(stat -c %s base.pkg) bytes, 7 entries; $(nproc) cores; $rounds rounds each,"
echo "medians of the wall-clock time; each edit on a fresh copy (the copy untimed)."
echo
echo '| What | respack | Time | Other | Time | Other / respack |'
echo '|---|---|---|---|---|---|'
# The copy is flushed before the edit starts, so that its writing-back, which the system does in
# its own time, does not fall into one edit's time and not another's.
compare "Add a small file, against deleting the first entry" 'cp base.pkg a.pkg && sync a.pkg' \
  '"$respack" add a.pkg small.txt' 'cp base.pkg d.pkg && sync d.pkg' \
  '"$respack" delete d.pkg "src\\f1.bin"'
add_time=$median_a
delete_time=$median_b
echo
echo '| Bound | Command | Time | add / bound | delete / bound |'
echo '|---|---|---|---|---|'
bound "Copy the package and flush it" 'rm -f copy.pkg' \
  'cp --reflink=never base.pkg copy.pkg && sync copy.pkg' "$add_time" "$delete_time"

if [ -n "$older" ]; then
  echo
  echo '| What | This tool | Time | Older tool | Time | Older / this |'
  echo '|---|---|---|---|---|---|'
  compare "Add a small file" 'cp base.pkg a.pkg && sync a.pkg' '"$respack" add a.pkg small.txt' \
    'cp base.pkg a.pkg && sync a.pkg' '"$older" add a.pkg small.txt'
  compare "Delete the first entry" 'cp base.pkg d.pkg && sync d.pkg' \
    '"$respack" delete d.pkg "src\\f1.bin"' 'cp base.pkg d.pkg && sync d.pkg' \
    '"$older" delete d.pkg "src\\f1.bin"'
fi

#!/usr/bin/env bash
# After a staged install of the build (DESTDIR): the manual page and the bash completion are
# installed where they belong, and each does its work: the page renders with every command, the
# completion offers commands, options and a package's entry names.
# Usage: staged_install_test.sh BUILD_FOLDER
set -euo pipefail
build=$1
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
fail() { echo "FAILED: $*" >&2; exit 1; }

cmake --build "$build" --target respack_man_page >/dev/null
prefix=/opt/respack-staged
DESTDIR=$stage cmake --install "$build" --prefix "$prefix" >/dev/null
root=$stage$prefix
[ -x "$root/bin/respack" ] || fail "no bin/respack"

page=$root/share/man/man1/respack.1
[ -f "$page" ] || fail "no share/man/man1/respack.1"
grep -q '^\.TH RESPACK "*1' "$page" || fail "respack.1 is no section 1 page"
commands="create update list extract cat add delete verify compact"
for command in $commands; do
  grep -q "^\.SS $command\$" "$page" || fail "respack.1 has no section for $command"
done
if command -v man >/dev/null; then
  rendered=$(MANWIDTH=100 man -l "$page" 2>/dev/null)
  for text in "extract [-C DIR] [-k] [-j N] PACKAGE [PATTERN...]" "sets\\a.img" "--keep-missing"; do
    grep -qF -- "$text" <<<"$rendered" || fail "the rendered page lacks: $text"
  done
fi

# Where bash-completion's pkg-config file says, below the prefix.
completions=share/bash-completion/completions
if pc=$(pkg-config --variable=completionsdir bash-completion 2>/dev/null) &&
  pc_prefix=$(pkg-config --variable=prefix bash-completion 2>/dev/null) &&
  [ -n "$pc_prefix" ] && [[ $pc == "$pc_prefix"/* ]]; then
  completions=${pc#"$pc_prefix"/}
fi
script=$root/$completions/respack
[ -f "$script" ] || fail "no completion at $completions/respack"

work=$stage/work
mkdir -p "$work/src/sub"
echo one >"$work/src/a.txt"
echo two >"$work/src/sub/b.txt"
(cd "$work" && "$root/bin/respack" -q create p.pkg src) || fail "the staged tool cannot create"

# Completes the words given, the last one being typed, and prints the offers one a line.
complete_words() {
  (cd "$work" && PATH=$root/bin:$PATH bash -c '
    source "$1"; shift
    COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); COMP_LINE="$*"; COMP_POINT=${#COMP_LINE}
    _respack respack "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
    printf "%s\n" "${COMPREPLY[@]}"' completion "$script" "$@")
}
[ "$(complete_words respack ex)" = extract ] || fail "respack ex does not complete to extract"
[ "$(complete_words respack up)" = update ] || fail "respack up does not complete to update"
complete_words respack extract -- | grep -x -- --keep-old-files >/dev/null ||
  fail "extract's options lack --keep-old-files"
complete_words respack update --k | grep -x -- --keep-missing >/dev/null ||
  fail "update's options lack --keep-missing"
names=$(complete_words respack cat p.pkg src)
[ "$names" = "$(printf '%s\n%s' 'src\\a.txt' 'src\\sub\\b.txt')" ] ||
  fail "cat does not offer the entry names, quoted: $names"
echo "man page and bash completion installed and working"

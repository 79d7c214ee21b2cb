#!/usr/bin/env bash
# Makes Debian's source packages available to `apt-get source`: when APT has no deb-src entry at
# all, writes /etc/apt/sources.list.d/respack-sources.sources with one deb-src entry for each
# enabled deb entry (same archive, suites, components and key), then runs apt-get update.
# Run as root. Used by install-deps.sh.
set -euo pipefail
shopt -s nullglob
export DEBIAN_FRONTEND=noninteractive

own=/etc/apt/sources.list.d/respack-sources.sources
one_line=(/etc/apt/sources.list /etc/apt/sources.list.d/*.list)
deb822=(/etc/apt/sources.list.d/*.sources)
[ -f /etc/apt/sources.list ] || one_line=("${one_line[@]:1}")

has_deb_src() {
  { [ ${#one_line[@]} -gt 0 ] && grep -qsE '^[[:space:]]*deb-src[[:space:]]' "${one_line[@]}"; } ||
    { [ ${#deb822[@]} -gt 0 ] && grep -qsiE '^Types:.*\<deb-src\>' "${deb822[@]}"; }
}

if ! has_deb_src; then
  entries=$(
    {
      # deb822 stanzas: keep where the packages come from and how they are signed; a Signed-By
      # holding the key itself goes on over continuation lines, which are kept with their field.
      [ ${#deb822[@]} -gt 0 ] && awk '
        BEGIN { RS = ""; FS = "\n" }
        {
          kept = ""; deb = 0; enabled = 1; field = ""
          for (i = 1; i <= NF; i++) {
            line = $i
            if (line ~ /^#/) continue
            if (line ~ /^[ \t]/) { if (field != "") kept = kept "\n" line; continue }
            name = tolower(substr(line, 1, index(line, ":") - 1))
            value = substr(line, index(line, ":") + 1)
            field = ""
            if (name == "types") { if ((" " value " ") ~ /[ \t]deb[ \t]/) deb = 1 }
            else if (name == "enabled") { if (value ~ /^[ \t]*no/) enabled = 0 }
            else if (name ~ /^(uris|suites|components|signed-by|trusted)$/) {
              field = name; kept = kept "\n" line
            }
          }
          if (deb && enabled) print "Types: deb-src" kept "\n"
        }' "${deb822[@]}"
      # One-line entries: deb [options] URI SUITE [COMPONENT...]
      [ ${#one_line[@]} -gt 0 ] && awk '
        $1 == "deb" {
          i = 2; signed = ""; trusted = ""
          if ($2 ~ /^\[/) {
            for (; i <= NF; i++) {
              option = $i; gsub(/[\[\]]/, "", option)
              if (option ~ /^signed-by=/) signed = substr(option, 11)
              if (option ~ /^trusted=/) trusted = substr(option, 9)
              if ($i ~ /\]$/) { i++; break }
            }
          }
          if ($i ~ /^cdrom:/ || i + 1 > NF) next
          printf "Types: deb-src\nURIs: %s\nSuites: %s\n", $i, $(i + 1)
          components = ""
          for (j = i + 2; j <= NF && $j !~ /^#/; j++) components = components " " $j
          if (components != "") printf "Components:%s\n", components
          if (signed != "") printf "Signed-By: %s\n", signed
          if (trusted != "") printf "Trusted: %s\n", trusted
          printf "\n"
        }' "${one_line[@]}"
    } || true
  )
  if [ -z "$entries" ]; then
    echo "apt-deb-src.sh: APT has no deb entries to derive deb-src entries from" >&2
    exit 1
  fi
  echo "Adding deb-src entries in $own"
  printf '# Source packages for respack'"'"'s build (scripts/install-deps.sh).\n\n%s\n' \
    "$entries" >"$own.tmp"
  chmod 644 "$own.tmp"
  mv "$own.tmp" "$own"
fi
apt-get -o DPkg::Lock::Timeout=600 update -q

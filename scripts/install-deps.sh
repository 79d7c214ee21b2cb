#!/usr/bin/env bash
# Installs the Debian packages the build needs, only those that are missing.
# Usage: install-deps.sh [linux] [windows] [bench] [fuzz]
#
# The tool is written with CLI11 and nlohmann's JSON, header-only libraries: the Windows build of
# the tool uses the same headers (cmake/tool_headers.cmake).
# `windows` brings llvm-dlltool, which makes the import library for Microsoft's linker; clang and
# lld-link, with which the Windows kit's test builds a host as Microsoft's tools would; and unzip,
# with which it reads the kit.
# `windows` also unpacks Debian's source package of libdeflate into build/deps/libdeflate (adding
# deb-src entries to APT if it has none): no mingw build of libdeflate is packaged, so the Windows
# build compiles it from there.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

want=(cmake g++ make zlib1g-dev libdeflate-dev libgtest-dev googletest)
libdeflate_source=false
for kind in "$@"; do
  case "$kind" in
    linux) want+=(pkgconf libcli11-dev nlohmann-json3-dev help2man bash-completion python3) ;;
    windows)
      want+=(g++-mingw-w64-i686 libz-mingw-w64-dev wine wine32:i386 binutils-mingw-w64-i686
             dpkg-dev libcli11-dev nlohmann-json3-dev llvm lld clang unzip)
      libdeflate_source=true ;;
    bench) want+=(libbenchmark-dev) ;;
    fuzz) want+=(clang) ;;
    *) echo "install-deps.sh: unknown kind '$kind'" >&2; exit 2 ;;
  esac
done

missing=()
for package in "${want[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$package")
  fi
done
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
# Wait for another apt or dpkg run to finish instead of failing at once.
apt_wait=(-o DPkg::Lock::Timeout=600)

if [ ${#missing[@]} -gt 0 ]; then
  for package in "${missing[@]}"; do
    if [[ "$package" == *:i386 ]] && ! dpkg --print-foreign-architectures | grep -qx i386; then
      $sudo dpkg --add-architecture i386
    fi
  done
  echo "Installing: ${missing[*]}"
  $sudo apt-get "${apt_wait[@]}" update -q
  $sudo apt-get "${apt_wait[@]}" install -y -q --no-install-recommends "${missing[@]}"
fi

$libdeflate_source || exit 0
deps="$root/build/deps"
source_dir="$deps/libdeflate"
if [ ! -f "$source_dir/libdeflate.h" ]; then
  if ! apt-cache showsrc libdeflate 2>/dev/null | grep '^Package: libdeflate$' >/dev/null; then
    $sudo bash "$root/scripts/apt-deb-src.sh"
  fi
  # Download into a fresh folder and unpack beside it, so an interrupted run leaves no half tree.
  rm -rf "$deps/libdeflate-download" "$source_dir.partial"
  mkdir -p "$deps/libdeflate-download"
  (cd "$deps/libdeflate-download" && apt-get source -q --download-only libdeflate)
  dpkg-source -q -x "$deps"/libdeflate-download/libdeflate_*.dsc "$source_dir.partial"
  mv "$source_dir.partial" "$source_dir"
fi
echo "libdeflate sources for the Windows build: $source_dir"

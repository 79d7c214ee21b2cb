#!/usr/bin/env bash
# Installs the Debian packages the build needs, only those that are missing.
# Usage: install-deps.sh [linux] [windows] [bench] [fuzz]
set -euo pipefail

want=(cmake g++ make zlib1g-dev libdeflate-dev libgtest-dev googletest)
for kind in "$@"; do
  case "$kind" in
    linux) want+=(pkgconf) ;;
    windows) want+=(g++-mingw-w64-i686 libz-mingw-w64-dev wine wine32:i386 binutils-mingw-w64-i686) ;;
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
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
for package in "${missing[@]}"; do
  if [[ "$package" == *:i386 ]] && ! dpkg --print-foreign-architectures | grep -qx i386; then
    $sudo dpkg --add-architecture i386
  fi
done
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -q
$sudo apt-get install -y -q --no-install-recommends "${missing[@]}"

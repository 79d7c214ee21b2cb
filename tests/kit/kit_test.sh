#!/usr/bin/env bash
# Takes the Windows kit as a Windows programmer would, with nothing of the source or build tree:
#   1. the zip holds exactly the kit's files, in its one folder respack-VERSION-win32/;
#   2. the binaries are 32-bit x86, the tool and the DLL need no DLL beyond those Windows ships,
#      respack.lib is in the form Microsoft's linker reads (short import records), both import
#      libraries import the three functions from respack.dll, README-windows.txt names every file;
#   3. under wine: the kit's respack.exe prints its version, packs a set into kit.pkg and lists it;
#   4. a C host built with mingw-w64 against the kit's header and librespack.dll.a alone saves the
#      set, mounts kit.pkg with AddPackage and again through package.cfg, loads and frees;
#   5. a C host compiled by clang for the MSVC target and linked by lld-link against the kit's
#      respack.lib alone (no C runtime) mounts kit.pkg, loads the set, compares and frees.
#
# Usage: kit_test.sh ZIP WORK_DIR
# Runs under the wine prefix of the environment (WINEPREFIX, as scripts/test-windows.sh sets it).
# WORK_DIR is emptied first. Exits non-zero on any failure.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
[ $# -eq 2 ] || { echo "Usage: kit_test.sh ZIP WORK_DIR" >&2; exit 2; }
zip=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
work=$2

step() { printf -- '-- %s\n' "$*"; }
fail() { echo "kit_test.sh: $*" >&2; exit 1; }

for tool in unzip wine i686-w64-mingw32-gcc i686-w64-mingw32-objdump llvm-readobj clang lld-link \
            llvm-dlltool; do
  command -v "$tool" >/dev/null || fail "$tool is missing: run scripts/install-deps.sh windows"
done
[ -f "$zip" ] || fail "no kit at $zip"

name=$(basename "$zip" .zip)
[[ "$name" =~ ^respack-([0-9]+\.[0-9]+\.[0-9]+)-win32$ ]] || fail "the kit's name is $name"
version=${BASH_REMATCH[1]}

rm -rf "$work"
mkdir -p "$work"
work=$(cd "$work" && pwd)

step "The zip holds exactly the kit's files"
expected=$(printf '%s\n' LICENSE README-windows.txt include/respack/respack.h librespack.dll.a \
  respack.def respack.dll respack.exe respack.lib | sed "s|^|$name/|" | sort)
# Folders are listed as entries of their own (NAME/); only the files are compared.
listed=$(unzip -Z1 "$zip" | grep -v '/$' | sort)
if [ "$listed" != "$expected" ]; then
  diff <(echo "$expected") <(echo "$listed") >&2 || true
  fail "the zip's files differ from the kit's (< expected, > in the zip)"
fi
outside=$(unzip -Z1 "$zip" | grep -v "^$name/" || true)
[ -z "$outside" ] || fail "the zip holds entries outside $name/: $outside"
unzip -q "$zip" -d "$work"
kit=$work/$name

step "The binaries and the import libraries"
for binary in respack.dll respack.exe; do
  headers=$(i686-w64-mingw32-objdump -f "$kit/$binary")
  grep -q 'file format pei-i386' <<<"$headers" || fail "$binary is not a 32-bit x86 PE file"
  # Only DLLs that every Windows has: the runtimes, winpthread and zlib are linked in.
  while read -r dll; do
    case "${dll,,}" in
      kernel32.dll | user32.dll | msvcrt.dll | advapi32.dll | ntdll.dll) ;;
      *) fail "$binary needs $dll, which Windows does not ship" ;;
    esac
  done < <(i686-w64-mingw32-objdump -p "$kit/$binary" | awk '/DLL Name:/ { print $3 }')
done
# respack.lib: one short import record per function, as `lib /def` makes them: code, imported by
# the plain name (no leading underscore) from respack.dll, symbols _NAME and __imp__NAME.
records=$(llvm-readobj "$kit/respack.lib")
for function in AddPackage LoadImgFile SaveImgFile; do
  awk -v symbol="__imp__$function" '
    /^File: / { file = $2; format = ""; type = ""; nametype = "" }
    /^Format: / { format = $2 } /^Type: / { type = $2 } /^Name type: / { nametype = $3 }
    $1 == "Symbol:" && $2 == symbol {
      found = (file == "respack.dll" && format == "COFF-import-file" && type == "code" &&
               nametype == "noprefix")
    }
    END { exit found ? 0 : 1 }' <<<"$records" ||
    fail "respack.lib has no short import record for $function from respack.dll"
  i686-w64-mingw32-objdump -t "$kit/librespack.dll.a" | grep "__imp__$function\$" >/dev/null ||
    fail "librespack.dll.a does not import $function"
  grep -qx "    $function" "$kit/respack.def" || fail "respack.def does not export $function"
done
# The mingw-w64 import library names the DLL it imports from.
grep -aq 'respack\.dll' "$kit/librespack.dll.a" || fail "librespack.dll.a does not name respack.dll"
grep -q "#define RESPACK_VERSION_MAJOR ${version%%.*}\$" "$kit/include/respack/respack.h" ||
  fail "the kit's header is not of version $version"
for file in LICENSE include/respack/respack.h librespack.dll.a respack.def respack.dll respack.exe \
            respack.lib package.cfg; do
  grep -qF "${file##*/}" "$kit/README-windows.txt" || fail "README-windows.txt does not mention $file"
done

# Every program runs in its own folder with the kit's DLL beside it, as on a bare Windows.
run=$work/run
mkdir -p "$run/loose" "$run/sets"
cp "$kit/respack.dll" "$run/"

step "The kit's respack.exe runs under wine"
tool_version=$(cd "$run" && wine "$kit/respack.exe" --version | tr -d '\r')
grep -qF "$version" <<<"$tool_version" || fail "respack.exe --version printed '$tool_version'"

step "A mingw-w64 host built against the kit alone"
i686-w64-mingw32-gcc -std=c99 -Wall -Wextra -Wpedantic -Werror -O2 -I"$kit/include" \
  "$here/kit_host.c" "$kit/librespack.dll.a" -o "$run/kit_host.exe"
i686-w64-mingw32-objdump -p "$run/kit_host.exe" | grep 'DLL Name: respack.dll' >/dev/null ||
  fail "kit_host.exe does not import respack.dll"
(cd "$run" && wine ./kit_host.exe save loose/hero.img) || fail "kit_host save failed"
cp "$run/loose/hero.img" "$run/sets/hero.img"
(cd "$run" && wine "$kit/respack.exe" -q create kit.pkg sets) || fail "respack.exe create failed"
listing=$(cd "$run" && wine "$kit/respack.exe" list -1 kit.pkg | tr -d '\r')
[ "$listing" = 'sets\hero.img' ] || fail "respack.exe list -1 kit.pkg printed '$listing'"
rm -r "$run/sets"  # from here on only kit.pkg holds sets\hero.img
(cd "$run" && wine ./kit_host.exe load kit.pkg SETS/HERO.IMG loose/hero.img) ||
  fail "the mingw-w64 host failed with AddPackage"
# Mounted by the DLL at load from package.cfg beside the host, with no AddPackage.
printf 'kit.pkg\r\n' >"$run/package.cfg"
(cd "$run" && wine ./kit_host.exe load - sets/hero.img loose/hero.img) ||
  fail "the mingw-w64 host failed with package.cfg"
rm "$run/package.cfg"

step "A host linked by lld-link against the kit's respack.lib alone"
# kernel32.lib as the Windows SDK has it, made here for the three functions the host calls.
printf 'LIBRARY kernel32.dll\nEXPORTS\n  ExitProcess@4\n  GetModuleHandleA@4\n  GetProcAddress@8\n' \
  >"$work/kernel32.def"
llvm-dlltool -k -m i386 -d "$work/kernel32.def" -D kernel32.dll -l "$work/kernel32.lib"
clang --target=i686-pc-windows-msvc -ffreestanding -fno-builtin -O0 -Wall -Wextra -Werror \
  -I"$kit/include" -c "$here/kit_msvc_host.c" -o "$work/kit_msvc_host.obj"
lld-link /nologo /subsystem:console /entry:KitEntry /nodefaultlib /out:"$run/kit_msvc_host.exe" \
  "$work/kit_msvc_host.obj" "$kit/respack.lib" "$work/kernel32.lib"
status=0
(cd "$run" && wine ./kit_msvc_host.exe) || status=$?
[ "$status" -eq 0 ] || fail "the host linked with respack.lib failed its check number $status"

step "The Windows kit passed"

#!/usr/bin/env bash
# Compiles the Windows resource script with the MinGW resource compiler and
# checks that the result holds the icon and the version record of this
# version. Skipped (77) when the compiler or the Windows headers are absent.
#   check-windres.sh <pairpad.rc> <version> <folder of version.h>
set -euo pipefail
rc=$1
version=$2
generated=$3
windres=x86_64-w64-mingw32-windres
include=/usr/x86_64-w64-mingw32/include

command -v "$windres" >/dev/null || { echo "$windres not found: skipped"; exit 77; }
[ -f "$include/winver.h" ] || { echo "$include/winver.h not found: skipped"; exit 77; }
command -v cpp >/dev/null || { echo "cpp not found: skipped"; exit 77; }

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
# windres reads pairpad.ico relative to the folder it runs in.
cd "$(dirname "$rc")"
"$windres" --preprocessor=cpp --preprocessor-arg=-I"$include" --preprocessor-arg=-I"$generated" \
  --preprocessor-arg=-D_WIN32 --preprocessor-arg=-DRC_INVOKED \
  -i "$(basename "$rc")" -O coff -o "$out/pairpad.res.o"
# Read the compiled object, as a Windows link would take it, back as a script.
"$windres" -J coff -i "$out/pairpad.res.o" -O rc -o "$out/back.rc"

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
numbers=${version//./, }
grep -q 'RT_GROUP_ICON' "$out/back.rc" && grep -q 'RT_ICON' "$out/back.rc" || fail "no icon in the resources"
grep -q "FILEVERSION $numbers" "$out/back.rc" || fail "FILEVERSION is not $numbers"
grep -q "PRODUCTVERSION $numbers" "$out/back.rc" || fail "PRODUCTVERSION is not $numbers"
grep -q "VALUE \"FileVersion\", \"$version\"" "$out/back.rc" || fail "FileVersion string is not $version"
grep -q "VALUE \"ProductVersion\", \"$version\"" "$out/back.rc" || fail "ProductVersion string is not $version"
grep -q "VALUE \"OriginalFilename\", \"pairpad.exe\"" "$out/back.rc" || fail "OriginalFilename is not pairpad.exe"

[ "$failures" -eq 0 ] || { sed -n '/Type: version/,$p' "$out/back.rc"; exit 1; }
echo "resources compile and carry version $version"

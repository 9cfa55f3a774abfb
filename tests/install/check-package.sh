#!/usr/bin/env bash
# Builds the Debian package from the build tree into a scratch folder and
# checks its name, its control fields and that it holds the installed tree.
#   check-package.sh <build-dir> <version>
set -euo pipefail
build=$1
version=$2
id=io.github.pairpad.Pairpad

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
log=$out/cpack.log
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$out" >"$log" 2>&1 || { cat "$log"; exit 1; }

arch=$(dpkg --print-architecture)
deb=$out/pairpad_${version}_${arch}.deb
[ -f "$deb" ] || { echo "FAIL: no $(basename "$deb"); made:"; ls "$out"; exit 1; }

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
field() { dpkg-deb -f "$deb" "$1"; }

[ "$(field Package)" = pairpad ] || fail "Package is '$(field Package)'"
[ "$(field Version)" = "$version" ] || fail "Version is '$(field Version)'"
[ "$(field Architecture)" = "$arch" ] || fail "Architecture is '$(field Architecture)'"
[ "$(field Section)" = editors ] || fail "Section is '$(field Section)'"
[ "$(field Maintainer)" = "The Pairpad developers <pairpad@example.org>" ] ||
  fail "Maintainer is '$(field Maintainer)'"
[ -n "$(field Description)" ] || fail "no Description"
# Depends comes from the linked libraries; without them and the platform plugins
# the installed program would not start.
depends=$(field Depends)
for dep in libqt6widgets6 libqscintilla2-qt6 libc6 qt6-qpa-plugins; do
  grep -q "$dep" <<<"$depends" || fail "Depends lacks $dep: $depends"
done

listing=$(dpkg-deb -c "$deb")
contents=$(awk '{print $NF}' <<<"$listing")
expect=(./usr/bin/pairpad ./usr/share/applications/$id.desktop ./usr/share/metainfo/$id.metainfo.xml
        ./usr/share/icons/hicolor/scalable/apps/$id.svg ./usr/share/doc/pairpad/copyright)
for n in 16 32 48 64 128 256; do expect+=(./usr/share/icons/hicolor/${n}x${n}/apps/$id.png); done
for f in "${expect[@]}"; do
  grep -qxF "$f" <<<"$contents" || fail "package lacks $f"
done
grep -q '^-rwxr-xr-x .* ./usr/bin/pairpad$' <<<"$listing" || fail "usr/bin/pairpad is not mode 755"

[ "$failures" -eq 0 ] || { dpkg-deb -I "$deb"; dpkg-deb -c "$deb"; exit 1; }
echo "$(basename "$deb") is complete"

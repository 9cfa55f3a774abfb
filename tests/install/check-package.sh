#!/usr/bin/env bash
# Builds the Debian package from the build tree with scripts/package into a
# scratch folder, checks its name, its control fields, that it holds the
# installed tree and that every part of it names the same version, then runs
# lintian on it: no error and no warning may remain.
#   check-package.sh <build-dir> <version>
set -euo pipefail
build=$1
version=$2
source=$(cd "$(dirname "$0")/../.." && pwd)
id=io.github.pairpad.Pairpad

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
"$source/scripts/package" "$build" "$out" >"$out/package.log" 2>&1 || { cat "$out/package.log"; exit 1; }

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# The Debian version is the program's version and the revision of the newest changelog entry.
debian_version=$(sed -n '1s/^pairpad (\([^)]*\)) .*/\1/p' "$source/resources/debian/changelog")
[ "${debian_version%-*}" = "$version" ] ||
  fail "the newest entry of debian/changelog is $debian_version, the program is $version"
arch=$(dpkg --print-architecture)
deb=$out/pairpad_${debian_version}_${arch}.deb
[ -f "$deb" ] || { echo "FAIL: no $(basename "$deb"); made:"; ls "$out"; exit 1; }
field() { dpkg-deb -f "$deb" "$1"; }

[ "$(field Package)" = pairpad ] || fail "Package is '$(field Package)'"
[ "$(field Version)" = "$debian_version" ] || fail "Version is '$(field Version)', not $debian_version"
[ "$(field Architecture)" = "$arch" ] || fail "Architecture is '$(field Architecture)'"
[ "$(field Section)" = editors ] || fail "Section is '$(field Section)'"
[ "$(field Maintainer)" = "The Pairpad developers <pairpad@example.org>" ] ||
  fail "Maintainer is '$(field Maintainer)'"
[ -n "$(field Description)" ] || fail "no Description"
# Depends comes from the linked libraries; without them and the platform plugins
# the installed program would not start.
depends=$(field Depends)
deps=(libqt6widgets6 libc6 qt6-qpa-plugins)
# The text control is the program's own: no editing component's library.
! grep -qi scintilla <<<"$depends" || fail "Depends names QScintilla, which the program does not use: $depends"
for dep in "${deps[@]}"; do
  grep -q "$dep" <<<"$depends" || fail "Depends lacks $dep: $depends"
done

listing=$(dpkg-deb -c "$deb")
contents=$(awk '{print $NF}' <<<"$listing")
expect=(./usr/bin/pairpad ./usr/share/applications/$id.desktop ./usr/share/metainfo/$id.metainfo.xml
        ./usr/share/icons/hicolor/scalable/apps/$id.svg ./usr/share/doc/pairpad/copyright
        ./usr/share/doc/pairpad/changelog.Debian.gz ./usr/share/man/man1/pairpad.1.gz)
for n in 16 32 48 64 128 256; do expect+=(./usr/share/icons/hicolor/${n}x${n}/apps/$id.png); done
for f in "${expect[@]}"; do
  grep -qxF "$f" <<<"$contents" || fail "package lacks $f"
done
grep -q '^-rwxr-xr-x .* ./usr/bin/pairpad$' <<<"$listing" || fail "usr/bin/pairpad is not mode 755"

tree=$out/tree
dpkg-deb -x "$deb" "$tree"
binary=$tree/usr/bin/pairpad
file -b "$binary" | grep -q ', stripped' || fail "usr/bin/pairpad is not stripped: $(file -b "$binary")"
# Hardened as Debian builds: position-independent, relocations read-only and
# bound at start, stack canaries, checked buffer functions.
readelf -hW "$binary" | grep -q 'Type: *DYN' || fail "usr/bin/pairpad is not position-independent"
readelf -dW "$binary" | grep -q 'FLAGS.*BIND_NOW' || fail "usr/bin/pairpad is not bound at start (-z now)"
readelf -lW "$binary" | grep -q GNU_RELRO || fail "usr/bin/pairpad has no read-only relocations (-z relro)"
symbols=$(readelf --dyn-syms -W "$binary")
grep -q '__stack_chk_fail' <<<"$symbols" || fail "usr/bin/pairpad has no stack protector"
grep -qE '__[a-z]+_chk' <<<"$(grep -v __stack_chk_fail <<<"$symbols")" ||
  fail "usr/bin/pairpad calls no checked buffer function (_FORTIFY_SOURCE)"
# The version the program, its About box and its manual page show.
shown=$("$binary" --version 2>&1 || true)
[ "$shown" = "pairpad $version" ] || fail "pairpad --version says '$shown', the package is $version"
grep -aqF "Pairpad version $version" "$binary" || fail "About does not say 'Pairpad version $version'"
zcat "$tree/usr/share/man/man1/pairpad.1.gz" | grep -q "^\.TH PAIRPAD 1 .* \"Pairpad $version\"" ||
  fail "the manual page is not of Pairpad $version"
grep -qF "<release version=\"$version\"" "$tree/usr/share/metainfo/$id.metainfo.xml" ||
  fail "the AppStream metadata has no release $version"

# What a Debian maintainer would be told; the package's own overrides apply.
if ! lintian --fail-on error,warning --info "$deb" >"$out/lintian.log" 2>&1; then
  cat "$out/lintian.log"
  fail "lintian finds errors or warnings"
fi
grep -E '^[EWI]: ' "$out/lintian.log" || true

[ "$failures" -eq 0 ] || { dpkg-deb -I "$deb"; dpkg-deb -c "$deb"; exit 1; }
echo "$(basename "$deb") is complete and lintian clean"

#!/usr/bin/env bash
# Installs the build tree into a fresh prefix and checks what lands there:
# the binary, the menu entry, the AppStream metadata and every icon, each
# under the name the others refer to it by.
#   check-install.sh <build-dir>
set -euo pipefail
build=$1
id=io.github.pairpad.Pairpad
sizes=(16 32 48 64 128 256)

prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
need() { [ -f "$prefix/$1" ] || fail "$1 not installed"; }

bin=bin/pairpad
desktop=share/applications/$id.desktop
metainfo=share/metainfo/$id.metainfo.xml

need "$bin"; [ -x "$prefix/$bin" ] || fail "$bin is not executable"
need "$desktop"
need "$metainfo"
need share/doc/pairpad/copyright
need share/doc/pairpad/changelog.Debian.gz
need share/man/man1/pairpad.1.gz
for n in "${sizes[@]}"; do
  icon=share/icons/hicolor/${n}x${n}/apps/$id.png
  need "$icon"
  [ -f "$prefix/$icon" ] && ! file -b "$prefix/$icon" | grep -q "^PNG image data, $n x $n," &&
    fail "$icon is not a $n x $n PNG: $(file -b "$prefix/$icon")"
done
svg=share/icons/hicolor/scalable/apps/$id.svg
need "$svg"
[ -f "$prefix/$svg" ] && ! file -b "$prefix/$svg" | grep -q "SVG" && fail "$svg is not an SVG image"

if [ -f "$prefix/$bin" ]; then
  # The installed binary must not reach back into the build tree or miss a library.
  if readelf -d "$prefix/$bin" | grep -E 'R(UN)?PATH' | grep -qF "$(cd "$build" && pwd -P)"; then
    fail "$bin keeps a run path into the build tree"
  fi
  missing=$(ldd "$prefix/$bin" | grep 'not found' || true)
  [ -z "$missing" ] || fail "$bin misses libraries: $missing"
fi

man=share/man/man1/pairpad.1.gz
if [ -f "$prefix/$bin" ] && [ -f "$prefix/$man" ]; then
  # The manual page describes every option the program's --help lists.
  page=$(zcat "$prefix/$man" | sed 's/\\-/-/g')
  help=$(env -u DISPLAY "$prefix/$bin" --help 2>&1) || fail "$bin --help failed: $help"
  options=$(grep -E '^ +-' <<<"$help" | grep -oE -- '--[a-z][a-z-]*' || true)
  [ -n "$options" ] || fail "$bin --help lists no options: $help"
  for option in $options; do
    grep -qF -- "$option" <<<"$page" || fail "the manual page does not describe $option"
  done
fi

if [ -f "$prefix/$desktop" ]; then
  key() { sed -n "s/^$1=//p" "$prefix/$desktop"; }
  exec_line=$(key Exec)
  [ "${exec_line%% *}" = pairpad ] || fail "Exec is '$exec_line', the installed binary is pairpad"
  [ "$(key Icon)" = "$id" ] || fail "Icon is '$(key Icon)', the installed icon is $id"
  desktop-file-validate "$prefix/$desktop" || fail "desktop-file-validate rejects $desktop"
fi
if [ -f "$prefix/$metainfo" ]; then
  # Checks the metadata against the tree: its launchable desktop file must be there.
  appstreamcli validate-tree --no-net "$prefix" >/dev/null ||
    { appstreamcli validate-tree --no-net "$prefix"; fail "appstreamcli rejects the installed tree"; }
fi

[ "$failures" -eq 0 ] || { echo "installed tree:"; (cd "$prefix" && find . -type f | sort); exit 1; }
echo "installed tree is complete"

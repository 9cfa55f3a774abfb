#!/usr/bin/env bash
# Checks that the desktop entry, the AppStream metadata, the Debian changelog
# and the README tell the same story: the file types offered to the file
# manager, the screenshot, the version of the newest release and package.
#   check-metadata.sh <source-dir> <version>
set -euo pipefail
source=$1
version=$2
id=io.github.pairpad.Pairpad
desktop=$source/resources/$id.desktop
metainfo=$source/resources/$id.metainfo.xml

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
key() { sed -n "s/^$1=//p" "$desktop"; }
# The text of every element of this name, one a line.
elements() { sed -n "s|.*<$1[^>]*>\([^<]*\)</$1>.*|\1|p" "$metainfo"; }

# A launcher passes every chosen file; the program takes the first two.
[ "$(key Exec)" = "pairpad %F" ] || fail "Exec is '$(key Exec)', not 'pairpad %F'"
[ "$(key StartupNotify)" = true ] || fail "StartupNotify is '$(key StartupNotify)', not true"

# Plain text and the sources of the open dialog's Source filter, in both files alike.
desktop_types=$(key MimeType | tr ';' '\n' | sed '/^$/d' | sort)
appstream_types=$(elements mediatype | sort)
for type in text/plain text/x-csrc text/x-chdr text/x-c++src text/x-c++hdr text/x-pascal text/x-dsrc; do
  grep -qxF "$type" <<<"$desktop_types" || fail "the desktop entry's MimeType lacks $type"
done
[ "$desktop_types" = "$appstream_types" ] ||
  fail "MimeType of the desktop entry and <mediatype> of the metadata differ:
$(diff <(echo "$desktop_types") <(echo "$appstream_types"))"
elements binary | grep -qxF pairpad || fail "the metadata provides no <binary>pairpad</binary>"

# The screenshot is the README's, served from the home page, at its real size.
homepage=$(sed -n 's|.*<url type="homepage">\([^<]*\)</url>.*|\1|p' "$metainfo")
readme_image=$(sed -n 's/^!\[[^]]*\](\([^)]*\))$/\1/p' "$source/README.md" | head -n1)
[ -n "$readme_image" ] && [ -f "$source/$readme_image" ] || fail "README shows no screenshot found in the tree"
image_line=$(grep '<image type="source"' "$metainfo" || true)
url=$(sed -n 's|.*>\([^<]*\)</image>.*|\1|p' <<<"$image_line")
[ "$url" = "$homepage$readme_image" ] || fail "the screenshot is '$url', the README's is '$homepage$readme_image'"
if [ -f "$source/$readme_image" ]; then
  size=$(file -b "$source/$readme_image" | sed -n 's/^PNG image data, \([0-9]*\) x \([0-9]*\),.*/width="\1" height="\2"/p')
  grep -qF "$size" <<<"$image_line" || fail "the screenshot is $size, the metadata says: $image_line"
fi

# The newest release is this version, and it says what it brings.
newest=$(sed -n 's|.*<release version="\([^"]*\)".*|\1|p' "$metainfo" | head -n1)
[ "$newest" = "$version" ] || fail "the newest release in the metadata is '$newest', the program is $version"
sed -n '/<release version="'"$newest"'"/,/<\/release>/p' "$metainfo" | grep -q '<description>' ||
  fail "release $newest has no release notes"

# The README names the package file that scripts/package writes.
debian_version=$(sed -n '1s/^pairpad (\([^)]*\)) .*/\1/p' "$source/resources/debian/changelog")
[ "${debian_version%-*}" = "$version" ] ||
  fail "the newest entry of debian/changelog is $debian_version, the program is $version"
grep -q "^scripts/package .*# writes pairpad_${debian_version}_amd64\.deb$" "$source/README.md" ||
  fail "README does not name the package pairpad_${debian_version}_amd64.deb"

[ "$failures" -eq 0 ] || exit 1
echo "desktop entry, metadata and README agree"

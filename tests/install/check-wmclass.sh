#!/usr/bin/env bash
# Starts Pairpad on the X server in DISPLAY and checks that its window's
# WM_CLASS class is the StartupWMClass of the desktop entry, by which desktops
# match the running window to its menu entry and icon.
#   check-wmclass.sh <pairpad-binary> <desktop-file>
set -euo pipefail
binary=$1
desktop=$2
expected=$(sed -n 's/^StartupWMClass=//p' "$desktop")
[ -n "$expected" ] || { echo "FAIL: $desktop has no StartupWMClass"; exit 1; }

runtime=$(mktemp -d)
chmod 700 "$runtime"
XDG_STATE_HOME="$runtime/state" "$binary" >"$runtime/log" 2>&1 &
pid=$!
trap 'kill $pid 2>/dev/null || true; rm -rf "$runtime"' EXIT
export XDG_RUNTIME_DIR=$runtime

# Waits for the window; the bound only keeps a broken start from hanging.
window=$(timeout 60 xdotool search --sync --onlyvisible --pid "$pid" --name Pairpad | head -1) ||
  { cat "$runtime/log"; echo "FAIL: no Pairpad window"; exit 1; }
wmclass=$(xprop -id "$window" WM_CLASS)
echo "$wmclass"
class=$(sed -n 's/^WM_CLASS(STRING) = "[^"]*", "\([^"]*\)"$/\1/p' <<<"$wmclass")
[ "$class" = "$expected" ] || { echo "FAIL: window class '$class', StartupWMClass '$expected'"; exit 1; }
echo "WM_CLASS class matches StartupWMClass=$expected"

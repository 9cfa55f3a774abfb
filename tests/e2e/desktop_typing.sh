#!/usr/bin/env bash
# Characters typed from the keyboard on a desktop with a window manager land
# whole in the pane and in the saved file: letters past U+FFFF (an emoji, a
# mathematical letter, a CJK ideograph of extension B) between plain ones,
# as xdotool types them, one key event each.
# Usage: desktop_typing.sh PAIRPAD ARTIFACT_DIR
source "$(dirname "$0")/lib.sh"
[ $# -eq 2 ] || { echo "usage: $0 PAIRPAD ARTIFACT_DIR" >&2; exit 2; }
pairpad=$(readlink -f "$1")
e2e_begin "$2" desktop_typing

desktop_start
pairpad_start "$pairpad"

typed="$work/typed.txt"
# xdotool binds each such character to a spare key for the time it is typed:
# slowly enough that the program reads the key while it is bound.
xdotool type --delay 400 'A😀B𝒜C𠀀D'
keys alt+l a
answer_file_dialog "Save left file" "$typed"
expect_bytes "$typed" 'A\360\237\230\200B\360\235\222\234C\360\240\200\200D' "Save Left as... of the typed text"

echo "desktop_typing: passed"

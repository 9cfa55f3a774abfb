#!/usr/bin/env bash
# A session with the real program under an X server of its own, driven from
# the keyboard as a person would: type two lines, Save Left as..., Open
# Left... a file with LF line breaks, Save Left, type once more and close the
# window as a window manager does, which saves the modified pane.
# Usage: keyboard_session.sh PAIRPAD WM_CLOSE ARTIFACT_DIR
source "$(dirname "$0")/lib.sh"
[ $# -eq 3 ] || { echo "usage: $0 PAIRPAD WM_CLOSE ARTIFACT_DIR" >&2; exit 2; }
pairpad=$1
wm_close=$2
e2e_begin "$3" e2e
[ -x "$wm_close" ] || fail "no helper at $wm_close"
rm -f "$artifacts/e2e.png"

desktop_start --no-wm
pairpad_start "$pairpad"

# Two lines into the left pane, where the focus starts; Save Left as...
left="$work/left.txt"
type_text "first line"
keys Return
type_text "second line"
keys alt+l a
answer_file_dialog "Save left file" "$left"
expect_bytes "$left" 'first line\r\nsecond line' "Save Left as... of two typed lines"
import -window "$window" "$artifacts/e2e.png" || fail "no screenshot of window $window"
echo "e2e: screenshot after the first save: $artifacts/e2e.png"

# Open Left... a file with LF line breaks; Save Left writes it back as it was.
unix="$work/unix.txt"
printf 'alpha\nbeta\ngamma\n' >"$unix"
keys alt+l l
answer_file_dialog "Open left file" "$unix"
keys alt+l s
expect_bytes "$unix" 'alpha\nbeta\ngamma\n' "Save Left of the opened LF file"
expect_bytes "$left" 'first line\r\nsecond line' "the first file after Open"

# Modified with a file of its own: closing the window saves it there, a
# typed line break as LF, as the file has them.
keys ctrl+End
type_text z
keys Return
"$wm_close" "$window" || fail "could not ask window $window to close"
pairpad_wait_end
expect_bytes "$unix" 'alpha\nbeta\ngamma\nz\n' "closing the window with the pane modified"

echo "e2e: passed"

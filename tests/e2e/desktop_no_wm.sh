#!/usr/bin/env bash
# Alt+F4 where no window manager takes the key: it reaches the program and
# runs Exit, which ends it without saving the modified pane.
# Usage: desktop_no_wm.sh PAIRPAD ARTIFACT_DIR
source "$(dirname "$0")/lib.sh"
[ $# -eq 2 ] || { echo "usage: $0 PAIRPAD ARTIFACT_DIR" >&2; exit 2; }
pairpad=$(readlink -f "$1")
e2e_begin "$2" desktop_no_wm

desktop_start --no-wm
pairpad_start "$pairpad"

saved="$work/kept.txt"
type_text "kept"
keys alt+l a
answer_file_dialog "Save left file" "$saved"
expect_bytes "$saved" 'kept' "Save Left as..."

type_text " and more"
keys alt+F4
pairpad_wait_end
expect_bytes "$saved" 'kept' "Exit by Alt+F4 with the pane modified"

echo "$e2e_name: passed"

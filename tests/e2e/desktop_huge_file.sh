#!/usr/bin/env bash
# A 3 GiB file of 60-byte lines, read on demand: it opens showing its first
# line, Ctrl+End answers while the file is still being counted, a key typed
# there is taken, no error is shown, and the program holds far less memory
# than the file's size.
# Usage: desktop_huge_file.sh PAIRPAD ARTIFACT_DIR
source "$(dirname "$0")/lib.sh"
[ $# -eq 2 ] || { echo "usage: $0 PAIRPAD ARTIFACT_DIR" >&2; exit 2; }
pairpad=$(readlink -f "$1")
e2e_begin "$2" desktop_huge_file

huge="$work/huge.txt"  # removed with $work
{
  printf 'FIRST line of the huge file\n'
  yes 'the same line of sixty bytes, over and over, to its end....'
} | head -c $((3 << 30)) >"$huge" || true
[ "$(stat -c %s "$huge")" -eq $((3 << 30)) ] || fail "the huge file could not be written"

desktop_start
pairpad_start "$pairpad" "$huge"
screenshot "$window" "$work/opened.png"
read -r width height < <(window_size "$window")
[ -n "$(ocr_find "$work/opened.png" 0 0 $((width / 2)) $((height / 2)) FIRST)" ] ||
  fail "the first screen does not show the file's first line"

keys ctrl+End
wait_changed "$window" "$work/opened.png"
screenshot "$window" "$work/end.png"
keep_screenshot "$work/end.png" end
type_text 'Z'
wait_changed "$window" "$work/end.png"
[ "$(window_count 'Pairpad 1.0')" -eq 1 ] || fail "a message box came up"

rss_kb=$(awk '/^VmRSS/ { print $2 }' "/proc/$app_pid/status")
[ "$rss_kb" -lt $((1 << 20)) ] || fail "the program holds $rss_kb kB for a 3 GiB file"

echo "desktop_huge_file: passed"

#!/usr/bin/env bash
# A selection dragged with the mouse on a desktop with a window manager:
# with Word Wrap off, the pointer held right of the pane scrolls it to the
# line's end and selects to there; held left of it, back to the line's
# start. What is selected is read from the X primary selection.
# Usage: desktop_mouse.sh PAIRPAD ARTIFACT_DIR
source "$(dirname "$0")/lib.sh"
[ $# -eq 2 ] || { echo "usage: $0 PAIRPAD ARTIFACT_DIR" >&2; exit 2; }
pairpad=$(readlink -f "$1")
e2e_begin "$2" desktop_mouse
command -v xclip >/dev/null || fail "xclip is not installed (scripts/setup installs it)"

desktop_start

# Lines three times as wide as the pane, each telling its number.
file="$work/wide.txt"
for line in $(seq 0 19); do
  printf 'line%02d' "$line"
  for word in $(seq 0 80); do printf ' w%02d' "$word"; done
  printf '\r\n'
done >"$file"

pairpad_start "$pairpad" "$file"
# Room left of the window, for the pointer to be held there.
xdotool windowmove --sync "$window" 200 0
sleep 0.5
keys ctrl+w  # Word Wrap off
sleep 0.5

selected() { xclip -o -selection primary 2>/dev/null || true; }
# The file's line that holds the selection, when that is more than a few
# words of one line.
line_holding() { [ ${#1} -gt 20 ] && [[ $1 != *$'\n'* ]] && tr -d '\r' <"$file" | grep -F -m1 -- "$1"; }
selection_ends_a_line() {
  local selection line
  selection=$(selected)
  line=$(line_holding "$selection") && [[ $line == *"$selection" ]]
}
selection_starts_a_line() {
  local selection line
  selection=$(selected)
  line=$(line_holding "$selection") && [[ $line == "$selection"* ]]
}

# On the first row of the left pane.
xdotool mousemove --window "$window" 150 76 mousedown 1
eval "$(xdotool getmouselocation --shell)"  # where that is on the screen: $X, $Y
xdotool mousemove --window "$window" 180 76
# Right of the left pane, past the bar between the panes.
read -r width height < <(window_size "$window")
half=$(((width + 8) / 2))
left_end=$((width - half))
xdotool mousemove --window "$window" $((left_end + 20)) 76
wait_for "the selection to reach the line's end" selection_ends_a_line
suffix=$(selected)
xdotool mousemove $((X - 190)) "$Y"  # left of the window
wait_for "the selection to reach the line's start" selection_starts_a_line
prefix=$(selected)
xdotool mouseup 1
line=$(line_holding "$suffix")
# Both ends at the place first pressed.
[ "$prefix$suffix" = "$line" ] || fail "the selection was \"$suffix\" at the right, \"$prefix\" at the left, in \"$line\""
screenshot "$window" "$work/end.png"
keep_screenshot "$work/end.png" selected

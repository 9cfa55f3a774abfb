#!/usr/bin/env bash
# The View menu and the edit keys on a desktop with a window manager, read
# back from the screen: check marks drawn only while set, the panes' scroll
# bars as Word Wrap and Synchronized set them, strikeout over all typed
# text, and every way of pasting going through the same paste.
# Usage: desktop_view.sh PAIRPAD ARTIFACT_DIR
source "$(dirname "$0")/lib.sh"
[ $# -eq 2 ] || { echo "usage: $0 PAIRPAD ARTIFACT_DIR" >&2; exit 2; }
pairpad=$(readlink -f "$1")
e2e_begin "$2" desktop_view
command -v xclip >/dev/null || fail "xclip is not installed (scripts/setup installs it)"

desktop_start
pairpad_start "$pairpad"
read -r width height < <(window_size "$window")
eval "$(xdotool getwindowgeometry --shell "$window" | grep -E '^[XY]=')"
status_top=$((height - 19))
# The width rule: the right pane and the left status panel are half the
# outer width (the client's and a 4-pixel frame on each side) wide.
half=$(((width + 8) / 2))
left_end=$((width - half))

# Opens the View menu and tells, for each item, whether its mark area shows
# something: "Word=drawn Synchronized=none".
view_marks() {
  keys alt+v
  sleep 0.5
  import -window root "$work/menu.png"
  keys Escape Escape
  local item found marks=
  for item in Word Synchronized; do
    found=$(ocr_find "$work/menu.png" $((X + 90)) $((Y + 19)) 260 100 "$item")
    [ -n "$found" ] || fail "no \"$item\" in the View menu: $(keep_screenshot "$work/menu.png" menu; echo "$artifacts/desktop_view-menu.png")"
    set -- $found
    if uniform "$work/menu.png" $(($1 - 22)) $(($2 - 3)) 18 $(($4 + 6)); then marks+="$item=none "; else marks+="$item=drawn "; fi
  done
  echo "${marks% }"
}

expect_marks() {
  local shown
  shown=$(view_marks)
  [ "$shown" = "$1" ] || {
    keep_screenshot "$work/menu.png" menu
    fail "$2: the View menu shows $shown, not $1: $artifacts/desktop_view-menu.png"
  }
}

# Tells for both panes whether they show a vertical and a horizontal bar:
# "vertical", "+horizontal", "vertical+horizontal" or "none", per pane. The
# left pane ends 18 pixels further left while the synchronising bar stands
# between the panes.
pane_bars() {
  screenshot "$window" "$work/bars.png"
  local pane_right bars all=
  for pane_right in $((left_end - 1 - ${1:-0})) $((width - 1)); do
    bars=
    [ "$(pixel "$work/bars.png" $((pane_right - 7)) 200)" != ffffff ] && bars+=vertical
    [ "$(pixel "$work/bars.png" $((pane_right - 150)) $((status_top - 8)))" != ffffff ] && bars+=+horizontal
    all+="${bars:-none} "
  done
  echo "${all% }"
}

expect_bars() {
  local shown
  shown=$(pane_bars "${3:-}")
  [ "$shown" = "$1" ] || {
    keep_screenshot "$work/bars.png" bars
    fail "$2: the panes show the scroll bars $shown, not $1: $artifacts/desktop_view-bars.png"
  }
}

# A window of the program's besides the main window: a menu that popped up.
popup_shown() { xdotool search --onlyvisible --pid "$app_pid" 2>/dev/null | grep -qvx "$window"; }

expect_marks "Word=drawn Synchronized=none" "at start"
expect_bars "vertical vertical" "at start"

# Word Wrap off: no mark; both bars in both panes, also with nothing to scroll.
keys ctrl+w
expect_marks "Word=none Synchronized=none" "Word Wrap switched off"
expect_bars "vertical+horizontal vertical+horizontal" "Word Wrap switched off"

# A long line opened and New: the horizontal bar is again as with no text.
bar_row() { pixel_row "$work/bars.png" 20 $((status_top - 8)) $((left_end - 60)); }
bar_row >"$work/fitting-bar"
long="$work/long.txt"
printf '%03000d\r\n' 0 >"$long"
keys alt+l l
answer_file_dialog "Open left file" "$long"
expect_bars "vertical+horizontal vertical+horizontal" "a long line opened"
bar_row >"$work/long-bar"
cmp -s "$work/fitting-bar" "$work/long-bar" && fail "the horizontal bar does not change for a long line"
keys alt+l n
expect_bars "vertical+horizontal vertical+horizontal" "New after a long line"
bar_row >"$work/new-bar"
cmp -s "$work/fitting-bar" "$work/new-bar" ||
  fail "after New the horizontal bar still scrolls the long line: $(keep_screenshot "$work/bars.png" bars; echo "$artifacts/desktop_view-bars.png")"

# Synchronized on and off again: no mark left behind.
keys alt+v s
sleep 0.3
expect_bars "+horizontal +horizontal" "Synchronized on" 18
keys alt+v s
expect_marks "Word=none Synchronized=none" "Synchronized switched on and off"
expect_bars "vertical+horizontal vertical+horizontal" "Synchronized switched off"
keys ctrl+w
expect_bars "vertical vertical" "Word Wrap switched on again"

# Strikeout chosen in the font dialog: the line runs through every typed
# character, the last one too.
keys ctrl+f
wait_window Font
font_dialog=$(window_named Font)
screenshot "$font_dialog" "$work/font.png"
keys alt+k
wait_changed "$font_dialog" "$work/font.png"
keys Return
wait_closed Font
type_text "abcdef"
screenshot "$window" "$work/struck.png"
keep_screenshot "$work/struck.png" struck
strike=$(dark_rows "$work/struck.png" 1 66 200 18 | awk '$5 - $4 > 20' | head -n1)
[ -n "$strike" ] || fail "no line through the typed text: $artifacts/desktop_view-struck.png"
set -- $strike
ink_end=$(dark_columns "$work/struck.png" 1 66 200 18 | tail -n1)
[ "$5" -ge $((ink_end - 1)) ] ||
  fail "the line through the text ends at x = $5, the text at x = $ink_end: $artifacts/desktop_view-struck.png"

# Copy with Ctrl+Insert, paste with Shift+Insert, cut with Shift+Delete.
keys ctrl+a ctrl+Insert ctrl+End shift+Insert
keys shift+Left shift+Left shift+Delete
# Another program's texts with a lone LF and a NUL: its clipboard pasted with
# Shift+Insert, its selection with a middle click below the text, then the
# clipboard again through the context menu's Paste.
printf 'x\ny\0z' | xclip -selection clipboard 2>/dev/null
printf 'p\nq\0r' | xclip -selection primary 2>/dev/null
keys shift+Insert
click_at "$window" 200 400 2
click_at "$window" 200 400 3
wait_for "the context menu" popup_shown
keys p
sleep 0.3

saved="$work/pasted.txt"
keys alt+l a
answer_file_dialog "Save left file" "$saved"
expect_bytes "$saved" 'abcdefabcdx\r\nyp\r\nqx\r\ny' "the pastes of every kind"

echo "$e2e_name: passed"

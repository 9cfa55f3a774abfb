#!/usr/bin/env bash
# Files brought to the real program from outside, under an X server of its
# own: named on the command line (relative names, a toolkit option among
# them), opened through the desktop entry's Exec line as a launcher runs it
# (gio launch), a name that does not exist, and three names, the first of
# them deep. Each time the status panels must name the files (read back from
# the screen), and a key typed into each pane and a close of the window must
# land in the right file. --help, --version and an unknown option answer
# without any display, and the toolkit's own options still start the program.
# Usage: open_from_outside.sh PAIRPAD WM_CLOSE DESKTOP_FILE ARTIFACT_DIR
source "$(dirname "$0")/lib.sh"
[ $# -eq 4 ] || { echo "usage: $0 PAIRPAD WM_CLOSE DESKTOP_FILE ARTIFACT_DIR" >&2; exit 2; }
pairpad=$1
wm_close=$2
desktop=$3
e2e_begin "$4" open
need_tools gio
[ -x "$pairpad" ] || fail "no program at $pairpad"

# The main window: the largest visible window with the program's title (a
# message box carries the same title).
main_window() {
  local id best= width height best_area=0
  for id in $(windows_named "Pairpad 1.0"); do
    read -r width height < <(window_size "$id")
    if [ $((width * height)) -gt "$best_area" ]; then best=$id; best_area=$((width * height)); fi
  done
  echo "$best"
}
has_windows() { [ "$(window_count "$1")" -ge "$2" ]; }
one_window() { [ "$(window_count "Pairpad 1.0")" -eq 1 ]; }

# The area "x y w h" of the left or the right status panel: the left one is
# half the outer width (the client's and a 4-pixel frame on each side) wide.
panel_area() {
  local window=$1 side=$2 width height bar=19
  read -r width height < <(window_size "$window")
  local half=$(((width + 8) / 2))
  if [ "$side" = left ]; then echo 0 $((height - bar)) "$half" "$bar"
  else echo "$half" $((height - bar)) $((width - half)) "$bar"; fi
}
# What a status panel shows, read by OCR; without spaces, which OCR puts into
# long names (the names here have none).
status_panel() {
  screenshot "$1" "$work/panel.png"
  ocr "$work/panel.png" $(panel_area "$1" "$2") | tr -d ' \f'
}
# Whether a status panel shows no text: inside its frame, one colour.
panel_is_blank() {
  local x y w h
  read -r x y w h < <(panel_area "$1" "$2")
  screenshot "$1" "$work/panel.png"
  uniform "$work/panel.png" $((x + 4)) $((y + 4)) $((w - 8)) $((h - 8))
}
# Waits for the panel to show the file's full name. The scratch folder's
# random letters are where OCR errs, so the name must be absolute and end in
# the file's folder and name.
expect_panel() {
  local window=$1 side=$2 expected=$3 shown
  local tail=${expected#"$work"}
  local deadline=$((SECONDS + patience))
  until shown=$(status_panel "$window" "$side") && [[ "$shown" == /*"$tail" ]]; do
    [ $SECONDS -lt $deadline ] || fail "the $side status panel shows '$shown', not '$expected'"
    sleep 0.3
  done
}

# Types a letter at the start of each pane (a click gives the right one the
# focus) and closes the window as a window manager does: both panes are
# modified and have files, so the close saves each to its own file.
type_into_both_and_close() {
  local window=$1 width height
  shift
  wait_focus "$window" "the main window"
  keys ctrl+Home
  type_text L
  read -r width height < <(window_size "$window")
  click_at "$window" $((width * 3 / 4)) $((height / 2))
  keys ctrl+Home
  type_text R
  "$wm_close" "$window" || fail "could not ask window $window to close"
  pairpad_wait_end "$@"
}

mkdir -p "$work/letters" "$work/bin" "$work/runtime"
chmod 700 "$work/runtime"
export XDG_RUNTIME_DIR=$work/runtime XDG_CONFIG_HOME=$work/config XDG_STATE_HOME=$work/state
unset QT_QPA_PLATFORM WAYLAND_DISPLAY DISPLAY
letters=$work/letters

# --help, --version and a refused option need no display.
help=$("$pairpad" --help 2>&1) || fail "pairpad --help failed without a display: $help"
grep -q '^Usage: .*\[--\] \[LEFT \[RIGHT\]\]$' <<<"$help" || fail "pairpad --help printed: $help"
version=$("$pairpad" --version 2>&1) || fail "pairpad --version failed without a display: $version"
grep -qx 'pairpad [0-9][0-9.]*' <<<"$version" || fail "pairpad --version printed: $version"
# An unknown option is refused before the toolkit starts, which without a
# display would end the program with a message of its own; the toolkit's
# own options still reach it.
for refused in "bogus: --bogus" "nograb: -nograb alpha.txt" "bogus: -platform offscreen --bogus"; do
  status=0
  "$pairpad" ${refused#*:} >"$work/out" 2>"$work/err" || status=$?
  [ "$status" -eq 2 ] || fail "pairpad${refused#*:} ended with status $status, not 2: $(cat "$work/err")"
  [ ! -s "$work/out" ] || fail "pairpad${refused#*:} printed on standard output: $(cat "$work/out")"
  grep -q "Unknown option '${refused%%:*}'" "$work/err" && grep -q '^Usage: ' "$work/err" ||
    fail "pairpad${refused#*:} printed on standard error: $(cat "$work/err")"
done
printf 'offscreen\n' >"$letters/offscreen.txt"
status=0
timeout 3 "$pairpad" -platform offscreen -reverse "$letters/offscreen.txt" >"$work/out" 2>&1 || status=$?
[ "$status" -eq 124 ] || fail "pairpad -platform offscreen FILE ended with status $status: $(cat "$work/out")"

desktop_start --no-wm
display=$DISPLAY

# The command line: relative names, and the display given as the toolkit's
# option in place of DISPLAY.
printf 'alpha one\nalpha two\n' >"$letters/alpha.txt"
printf 'beta one\r\n' >"$letters/beta.txt"
(cd "$letters" && exec env -u DISPLAY "$pairpad" -display "$display" alpha.txt ./beta.txt) >"$work/pairpad.log" 2>&1 &
app_pid=$!
wait_for "the main window" has_windows "Pairpad 1.0" 1
window=$(main_window)
expect_panel "$window" left "$letters/alpha.txt"
expect_panel "$window" right "$letters/beta.txt"
screenshot "$window" "$work/command-line.png"
keep_screenshot "$work/command-line.png" command-line
type_into_both_and_close "$window"
expect_bytes "$letters/alpha.txt" 'Lalpha one\nalpha two\n' "the left file named on the command line"
expect_bytes "$letters/beta.txt" 'Rbeta one\r\n' "the right file named on the command line"

# The desktop entry's Exec line, as a launcher runs it for two chosen files.
printf 'gamma\n' >"$letters/gamma.c"
printf 'delta\n' >"$letters/delta.h"
ln -s "$pairpad" "$work/bin/pairpad"
PATH="$work/bin:$PATH" gio launch "$desktop" "$letters/gamma.c" "$letters/delta.h" \
  >"$work/pairpad.log" 2>&1 || fail "gio launch failed"
wait_for "the main window" has_windows "Pairpad 1.0" 1
window=$(main_window)
app_pid=$(xdotool getwindowpid "$window")
expect_panel "$window" left "$letters/gamma.c"
expect_panel "$window" right "$letters/delta.h"
type_into_both_and_close "$window" --not-ours  # gio's child, not ours
expect_bytes "$letters/gamma.c" 'Lgamma\n' "the left file opened through the desktop entry"
expect_bytes "$letters/delta.h" 'Rdelta\n' "the right file opened through the desktop entry"

# The main window and the message box over it, both titled as the program:
# their ids in $window and $message.
find_message() {
  window=$(main_window)
  local box
  for box in $(windows_named "Pairpad 1.0"); do [ "$box" = "$window" ] || message=$box; done
}
# What the message box says, read by OCR.
message_text() {
  screenshot "$message" "$work/message.png"
  convert "$work/message.png" -resize 300% "$work/crop.png"
  tesseract "$work/crop.png" - 2>/dev/null | tr -s ' \n' ' '
}

# A name that does not exist is reported over the window; the other pane
# still takes its file.
(cd "$letters" && exec env -u DISPLAY "$pairpad" -display "$display" missing.txt beta.txt) >"$work/pairpad.log" 2>&1 &
app_pid=$!
wait_for "the message about the missing file" has_windows "Pairpad 1.0" 2
find_message
said=$(message_text)
grep -qE "Cannot find file /.*/letters/missing\.txt" <<<"$said" || fail "the message box says: $said"
wait_focus "$message" "the message box"
keys Return
wait_for "the message box to close" one_window
wait_for "the left status panel to stay blank" panel_is_blank "$window" left
expect_panel "$window" right "$letters/beta.txt"
"$wm_close" "$window"
pairpad_wait_end
expect_bytes "$letters/beta.txt" 'Rbeta one\r\n' "an unmodified pane at close"
[ ! -e "$letters/missing.txt" ] || fail "a missing file named at start was made"

# Three files from a file manager: the third is named in a message over the
# window, and the two others open. The first lies deep: its panel keeps the
# file's name in sight, the middle of the path left out.
deep=$letters/$(printf 'chapter-%02d/' $(seq 1 14))
deep=${deep%/}
mkdir -p "$deep"
printf 'draft\r\n' >"$deep/final-draft.txt"
printf 'epsilon\n' >"$letters/epsilon.txt"
(cd "$letters" && exec env -u DISPLAY "$pairpad" -display "$display" "$deep/final-draft.txt" beta.txt epsilon.txt) \
  >"$work/pairpad.log" 2>&1 &
app_pid=$!
wait_for "the message about the third file" has_windows "Pairpad 1.0" 2
find_message
said=$(message_text)
grep -qE "Two files at most .*Not opened: /.*/letters/epsilon\.txt" <<<"$said" || fail "the message box says: $said"
grep -q "not opening .*/letters/epsilon.txt" "$work/pairpad.log" || fail "standard error does not name the third file"
wait_focus "$message" "the message box"
keys Return
wait_for "the message box to close" one_window
shown=$(status_panel "$window" left)
[[ "$shown" == /*/final-draft.txt ]] ||
  fail "the left status panel shows '$shown', not the end of $deep/final-draft.txt"
expect_panel "$window" right "$letters/beta.txt"
screenshot "$window" "$work/deep.png"
keep_screenshot "$work/deep.png" deep-path
type_into_both_and_close "$window"
expect_bytes "$deep/final-draft.txt" 'Ldraft\r\n' "the deep file among three"
expect_bytes "$letters/beta.txt" 'RRbeta one\r\n' "the second file among three"
[ "$(cat "$letters/epsilon.txt")" = epsilon ] || fail "the third file was changed"

echo "$e2e_name: passed"

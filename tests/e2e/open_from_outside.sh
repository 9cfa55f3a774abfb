#!/usr/bin/env bash
# Files brought to the real program from outside, under an X server of its
# own: named on the command line (relative names, a toolkit option among
# them), opened through the desktop entry's Exec line as a launcher runs it
# (gio launch), and a name that does not exist. Each time the status panels
# must name the files (read back from the screen), and a key typed into each
# pane and a close of the window must land in the right file. --help,
# --version and an unknown option answer without any display.
# Usage: open_from_outside.sh PAIRPAD WM_CLOSE DESKTOP_FILE ARTIFACT_DIR
set -eEuo pipefail

if [ $# -ne 4 ]; then
  echo "usage: $0 PAIRPAD WM_CLOSE DESKTOP_FILE ARTIFACT_DIR" >&2
  exit 2
fi
pairpad=$1
wm_close=$2
desktop=$3
artifacts=$4
patience=10  # seconds for anything to happen: generous, the machine is shared

work=$(mktemp -d "${TMPDIR:-/tmp}/pairpad-open.XXXXXX")
xvfb_pid=
app_pid=

cleanup() {
  set +e
  trap - ERR
  if [ -n "$app_pid" ]; then kill "$app_pid" 2>/dev/null; wait "$app_pid" 2>/dev/null; fi
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null; wait "$xvfb_pid" 2>/dev/null; fi
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM

fail() {
  echo "open: FAIL: $*" >&2
  if [ -n "$xvfb_pid" ]; then
    DISPLAY=$display import -window root "$artifacts/open-failure.png" 2>/dev/null &&
      echo "open: the screen at the failure: $artifacts/open-failure.png" >&2
  fi
  if [ -s "$work/pairpad.log" ]; then
    echo "open: pairpad's output:" >&2
    sed 's/^/  /' "$work/pairpad.log" >&2
  fi
  exit 1
}
trap 'fail "command failed (line $LINENO): $BASH_COMMAND"' ERR

wait_for() {
  local what=$1
  shift
  local deadline=$((SECONDS + patience))
  until "$@"; do
    if [ -n "$app_pid" ] && ! kill -0 "$app_pid" 2>/dev/null; then fail "pairpad ended while waiting for $what"; fi
    [ $SECONDS -lt $deadline ] || fail "waited ${patience}s for $what"
    sleep 0.1
  done
}

windows_named() { DISPLAY=$display xdotool search --onlyvisible --name "^$1\$" 2>/dev/null || true; }
window_count() { windows_named "$1" | wc -l; }
has_windows() { [ "$(window_count "$1")" -ge "$2" ]; }
# The main window: the largest visible window with the program's title (a
# message box carries the same title).
main_window() {
  local id best= area best_area=0
  for id in $(windows_named "Pairpad 1.0"); do
    eval "$(DISPLAY=$display xdotool getwindowgeometry --shell "$id")"
    area=$((WIDTH * HEIGHT))
    if [ "$area" -gt "$best_area" ]; then best=$id; best_area=$area; fi
  done
  echo "$best"
}
one_window() { [ "$(window_count "Pairpad 1.0")" -eq 1 ]; }
app_ended() { ! kill -0 "$app_pid" 2>/dev/null; }
app_is_child=1
focus() { DISPLAY=$display timeout "$patience" xdotool windowfocus --sync "$1" || fail "could not focus window $1"; }

# Reads text from the screen: a part of a window, enlarged, through OCR;
# without spaces, which OCR puts into long names (the names here have none).
read_screen() {
  local window=$1 geometry=$2
  DISPLAY=$display import -window "$window" -crop "$geometry" +repage -resize 400% "$work/crop.png"
  tesseract "$work/crop.png" - --psm 7 2>/dev/null | tr -d ' \f' | sed '/^$/d'
}
# What the left and the right status panel show.
status_panel() {
  local window=$1 side=$2
  eval "$(DISPLAY=$display xdotool getwindowgeometry --shell "$window")"
  local half=$((WIDTH / 2)) bar=19
  if [ "$side" = left ]; then read_screen "$window" "${half}x${bar}+0+$((HEIGHT - bar))"
  else read_screen "$window" "$((WIDTH - half))x${bar}+${half}+$((HEIGHT - bar))"; fi
}
# Whether a status panel shows no text: inside its frame, one colour.
panel_is_blank() {
  local window=$1 side=$2
  eval "$(DISPLAY=$display xdotool getwindowgeometry --shell "$window")"
  local half=$((WIDTH / 2)) bar=19 x=0 width
  width=$half
  [ "$side" = left ] || { x=$half; width=$((WIDTH - half)); }
  DISPLAY=$display import -window "$window" -crop "${width}x${bar}+${x}+$((HEIGHT - bar))" +repage "$work/blank.png"
  [ "$(convert "$work/blank.png" -shave 4x4 -format %k info:)" = 1 ]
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

expect_bytes() {
  local file=$1 format=$2 what=$3
  printf "$format" >"$work/expected"
  local deadline=$((SECONDS + patience))
  until cmp -s "$work/expected" "$file"; do
    if [ $SECONDS -ge $deadline ]; then
      fail "$what: $file holds
$(od -c "$file" 2>&1)
expected
$(od -c "$work/expected")"
    fi
    sleep 0.1
  done
}

# Types a letter at the start of each pane (a click gives the right one the
# focus) and closes the window as a window manager does: both panes are
# modified and have files, so the close saves each to its own file.
type_into_both_and_close() {
  local window=$1
  focus "$window"
  DISPLAY=$display xdotool key ctrl+Home type L
  eval "$(DISPLAY=$display xdotool getwindowgeometry --shell "$window")"
  DISPLAY=$display xdotool mousemove --window "$window" $((WIDTH * 3 / 4)) $((HEIGHT / 2)) click 1
  DISPLAY=$display xdotool key ctrl+Home type R
  DISPLAY=$display "$wm_close" "$window" || fail "could not ask window $window to close"
  wait_for "pairpad to end after the window was closed" app_ended
  local status=0
  if [ "$app_is_child" = 1 ]; then wait "$app_pid" || status=$?; fi
  app_pid=
  [ "$status" -eq 0 ] || fail "pairpad ended with status $status"
}

for tool in Xvfb xdotool import tesseract gio cmp od; do
  command -v "$tool" >/dev/null || fail "$tool is not installed (scripts/setup installs it)"
done
[ -x "$pairpad" ] || fail "no program at $pairpad"
mkdir -p "$artifacts" "$work/letters" "$work/bin" "$work/runtime"
chmod 700 "$work/runtime"
export XDG_RUNTIME_DIR=$work/runtime XDG_CONFIG_HOME=$work/config
unset QT_QPA_PLATFORM WAYLAND_DISPLAY
display=

# --help, --version and a refused option need no display.
help=$(env -u DISPLAY "$pairpad" --help 2>&1) || fail "pairpad --help failed without a display: $help"
grep -q '^Usage: .*\[--\] \[LEFT \[RIGHT\]\]$' <<<"$help" || fail "pairpad --help printed: $help"
version=$(env -u DISPLAY "$pairpad" --version 2>&1) || fail "pairpad --version failed without a display: $version"
grep -qx 'pairpad [0-9][0-9.]*' <<<"$version" || fail "pairpad --version printed: $version"
status=0
env -u DISPLAY "$pairpad" -platform offscreen --bogus >"$work/out" 2>"$work/err" || status=$?
[ "$status" -eq 2 ] || fail "an unknown option ended with status $status, not 2"
[ ! -s "$work/out" ] || fail "an unknown option printed on standard output: $(cat "$work/out")"
grep -q "Unknown option 'bogus'" "$work/err" && grep -q '^Usage: ' "$work/err" ||
  fail "an unknown option printed on standard error: $(cat "$work/err")"

# An X server on a display nobody uses; it writes the number it took.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
wait_for "Xvfb to start" test -s "$work/display"
display=":$(cat "$work/display")"
letters=$work/letters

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
DISPLAY=$display import -window "$window" "$artifacts/open-command-line.png"
type_into_both_and_close "$window"
expect_bytes "$letters/alpha.txt" 'Lalpha one\r\nalpha two\r\n' "the left file named on the command line"
expect_bytes "$letters/beta.txt" 'Rbeta one\r\n' "the right file named on the command line"

# The desktop entry's Exec line, as a launcher runs it for two chosen files.
printf 'gamma\n' >"$letters/gamma.c"
printf 'delta\n' >"$letters/delta.h"
ln -s "$pairpad" "$work/bin/pairpad"
DISPLAY=$display PATH="$work/bin:$PATH" gio launch "$desktop" "$letters/gamma.c" "$letters/delta.h" \
  >"$work/pairpad.log" 2>&1 || fail "gio launch failed"
wait_for "the main window" has_windows "Pairpad 1.0" 1
window=$(main_window)
app_pid=$(DISPLAY=$display xdotool getwindowpid "$window")
app_is_child=0  # gio's, not ours
expect_panel "$window" left "$letters/gamma.c"
expect_panel "$window" right "$letters/delta.h"
type_into_both_and_close "$window"
expect_bytes "$letters/gamma.c" 'Lgamma\r\n' "the left file opened through the desktop entry"
expect_bytes "$letters/delta.h" 'Rdelta\r\n' "the right file opened through the desktop entry"

# A name that does not exist is reported over the window; the other pane
# still takes its file.
(cd "$letters" && exec "$pairpad" -display "$display" missing.txt beta.txt) >"$work/pairpad.log" 2>&1 &
app_pid=$!
app_is_child=1
wait_for "the message about the missing file" has_windows "Pairpad 1.0" 2
window=$(main_window)
for box in $(windows_named "Pairpad 1.0"); do [ "$box" = "$window" ] || message=$box; done
eval "$(DISPLAY=$display xdotool getwindowgeometry --shell "$message")"
DISPLAY=$display import -window "$message" +repage -resize 300% "$work/crop.png"
said=$(tesseract "$work/crop.png" - 2>/dev/null | tr '\n' ' ')
grep -qE "Cannot find file /.*/letters/missing\.txt" <<<"$said" || fail "the message box says: $said"
focus "$message"
DISPLAY=$display xdotool key Return
wait_for "the message box to close" one_window
wait_for "the left status panel to stay blank" panel_is_blank "$window" left
expect_panel "$window" right "$letters/beta.txt"
DISPLAY=$display "$wm_close" "$window"
wait_for "pairpad to end after the window was closed" app_ended
app_pid=
expect_bytes "$letters/beta.txt" 'Rbeta one\r\n' "an unmodified pane at close"
[ ! -e "$letters/missing.txt" ] || fail "a missing file named at start was made"

echo "open: passed"

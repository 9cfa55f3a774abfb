#!/usr/bin/env bash
# A session with the real program under an X server of its own, driven from
# the keyboard as a person would: type two lines, Save Left as..., Open
# Left... a file with LF line breaks, Save Left, type once more and close the
# window as a window manager does, which saves the modified pane.
# Usage: keyboard_session.sh PAIRPAD WM_CLOSE ARTIFACT_DIR
set -eEuo pipefail

if [ $# -ne 3 ]; then
  echo "usage: $0 PAIRPAD WM_CLOSE ARTIFACT_DIR" >&2
  exit 2
fi
pairpad=$1
wm_close=$2
artifacts=$3
patience=10  # seconds for anything to happen: generous, the machine is shared

work=$(mktemp -d "${TMPDIR:-/tmp}/pairpad-e2e.XXXXXX")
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
  echo "e2e: FAIL: $*" >&2
  if [ -n "${DISPLAY:-}" ] && [ -n "$xvfb_pid" ]; then
    import -window root "$artifacts/e2e-failure.png" 2>/dev/null &&
      echo "e2e: the screen at the failure: $artifacts/e2e-failure.png" >&2
  fi
  if [ -s "$work/pairpad.log" ]; then
    echo "e2e: pairpad's output:" >&2
    sed 's/^/  /' "$work/pairpad.log" >&2
  fi
  exit 1
}
trap 'fail "command failed (line $LINENO): $BASH_COMMAND"' ERR

# Polls until the command succeeds, for at most $patience seconds.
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

# The visible window with exactly this title, if there is one.
window_named() { xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -n1 || true; }
has_window() { [ -n "$(window_named "$1")" ]; }
no_window() { [ -z "$(window_named "$1")" ]; }
app_ended() { ! kill -0 "$app_pid" 2>/dev/null; }

# Gives the keyboard to the window, as a window manager would.
focus() { timeout "$patience" xdotool windowfocus --sync "$1" || fail "could not give the keyboard to window $1"; }

# Waits for the file to hold exactly these bytes (a printf format).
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

# Chooses a file in the file dialog with this title by typing its path.
answer_file_dialog() {
  local title=$1 path=$2
  wait_for "the dialog \"$title\"" has_window "$title"
  focus "$(window_named "$title")"
  xdotool type --delay 20 "$path"
  xdotool key Return
  wait_for "the dialog \"$title\" to close" no_window "$title"
  focus "$window"
}

for tool in Xvfb xdotool import cmp od; do
  command -v "$tool" >/dev/null || fail "$tool is not installed (scripts/setup installs it)"
done
[ -x "$pairpad" ] || fail "no program at $pairpad"
[ -x "$wm_close" ] || fail "no helper at $wm_close"
mkdir -p "$artifacts"
rm -f "$artifacts/e2e.png" "$artifacts/e2e-failure.png"

# An X server on a display nobody uses; it writes the number it took.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
wait_for "Xvfb to start" test -s "$work/display"
export DISPLAY=":$(cat "$work/display")"

mkdir -p "$work/config"
XDG_CONFIG_HOME="$work/config" QT_QPA_PLATFORM=xcb "$pairpad" >"$work/pairpad.log" 2>&1 &
app_pid=$!
wait_for "the main window" has_window "Pairpad 1.0"
window=$(window_named "Pairpad 1.0")
focus "$window"

# Two lines into the left pane, where the focus starts; Save Left as...
left="$work/left.txt"
xdotool type --delay 20 "first line"
xdotool key Return
xdotool type --delay 20 "second line"
xdotool key alt+l a
answer_file_dialog "Save left file" "$left"
expect_bytes "$left" 'first line\r\nsecond line' "Save Left as... of two typed lines"
import -window "$window" "$artifacts/e2e.png" || fail "no screenshot of window $window"
echo "e2e: screenshot after the first save: $artifacts/e2e.png"

# Open Left... a file with LF line breaks; Save Left writes it back with CR LF.
unix="$work/unix.txt"
printf 'alpha\nbeta\ngamma\n' >"$unix"
xdotool key alt+l l
answer_file_dialog "Open left file" "$unix"
xdotool key alt+l s
expect_bytes "$unix" 'alpha\r\nbeta\r\ngamma\r\n' "Save Left of the opened LF file"
expect_bytes "$left" 'first line\r\nsecond line' "the first file after Open"

# Modified with a file of its own: closing the window saves it there.
xdotool key ctrl+End
xdotool type z
"$wm_close" "$window" || fail "could not ask window $window to close"
wait_for "pairpad to end after the window was closed" app_ended
status=0
wait "$app_pid" || status=$?
app_pid=
[ "$status" -eq 0 ] || fail "pairpad ended with status $status"
expect_bytes "$unix" 'alpha\r\nbeta\r\ngamma\r\nz' "closing the window with the pane modified"

echo "e2e: passed"

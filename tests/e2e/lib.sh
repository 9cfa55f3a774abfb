# Helpers for tests of the real program on a desktop of its own: an X server
# (Xvfb) with a window manager (openbox), keys and clicks sent with xdotool,
# and what is on the screen read back by pixels, by OCR (tesseract) and by
# window properties (xprop).
#
# Source it from a bash test, then:
#   e2e_begin ARTIFACT_DIR NAME   scratch folder $work, traps, failure report
#   desktop_start [--no-wm]       Xvfb on a free display, then openbox
#   pairpad_start PAIRPAD         the program; its main window id in $window
# Everything started is ended and $work removed when the test exits.
# A failure saves the screen as ARTIFACT_DIR/NAME-failure.png.
set -eEuo pipefail

patience=${E2E_PATIENCE:-30}  # seconds for anything to happen: generous, the machine is shared
work=
artifacts=
e2e_name=
xvfb_pid=
wm_pid=
app_pid=
window=

e2e_cleanup() {
  set +e
  trap - ERR
  local pid
  for pid in "$app_pid" "$wm_pid" "$xvfb_pid"; do
    if [ -n "$pid" ]; then kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null; fi
  done
  [ -n "$work" ] && rm -rf "$work"
}

fail() {
  echo "$e2e_name: FAIL: $*" >&2
  if [ -n "$xvfb_pid" ] && [ -n "$artifacts" ]; then
    import -window root "$artifacts/$e2e_name-failure.png" 2>/dev/null &&
      echo "$e2e_name: the screen at the failure: $artifacts/$e2e_name-failure.png" >&2
  fi
  local log
  for log in pairpad xvfb openbox; do
    if [ -s "$work/$log.log" ]; then
      echo "$e2e_name: $log's output:" >&2
      sed 's/^/  /' "$work/$log.log" >&2
    fi
  done
  exit 1
}

e2e_begin() {
  artifacts=$1
  e2e_name=$2
  mkdir -p "$artifacts"
  rm -f "$artifacts/$e2e_name"-*.png
  work=$(mktemp -d "${TMPDIR:-/tmp}/pairpad-$e2e_name.XXXXXX")
  trap e2e_cleanup EXIT
  trap 'exit 129' HUP
  trap 'exit 130' INT
  trap 'exit 143' TERM
  trap 'fail "command failed (line $LINENO): $BASH_COMMAND"' ERR
  need_tools Xvfb openbox xdotool xprop import convert tesseract cmp od
  # ctest names the tests' own fonts (tests/support/test_fonts.cmake).
  [ -n "${FONTCONFIG_FILE:-}" ] ||
    echo "$e2e_name: FONTCONFIG_FILE is not set, so the machine's own fonts are drawn with" >&2
}

# Fails unless every one of these programs is installed.
need_tools() {
  local tool
  for tool in "$@"; do
    command -v "$tool" >/dev/null || fail "$tool is not installed (scripts/setup installs it)"
  done
}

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

wm_running() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; }

# An X server on a display nobody uses (it writes the number it took), with
# openbox managing its windows unless --no-wm is given.
desktop_start() {
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
  xvfb_pid=$!
  wait_for "Xvfb to start" test -s "$work/display"
  export DISPLAY=":$(cat "$work/display")"
  if [ "${1:-}" != --no-wm ]; then
    # Its own configuration folder: openbox's defaults, nothing of the user's.
    XDG_CONFIG_HOME="$work/wm-config" openbox --sm-disable >"$work/openbox.log" 2>&1 &
    wm_pid=$!
    wait_for "openbox to manage the screen" wm_running
  fi
}

# The visible windows with exactly this title, one id a line.
windows_named() { xdotool search --onlyvisible --name "^$1\$" 2>/dev/null || true; }
window_count() { windows_named "$1" | wc -l; }
# The visible window with exactly this title, if there is one.
window_named() { windows_named "$1" | head -n1; }
has_window() { [ -n "$(window_named "$1")" ]; }
no_window() { [ -z "$(window_named "$1")" ]; }
app_ended() { ! kill -0 "$app_pid" 2>/dev/null; }

# The title the window manager shows: _NET_WM_NAME.
window_title() {
  xprop -id "$1" _NET_WM_NAME | sed -n 's/^_NET_WM_NAME(UTF8_STRING) = "\(.*\)"$/\1/p'
}

# The window that holds the keyboard focus.
focused_window() { xdotool getwindowfocus 2>/dev/null || true; }

# Starts the program with a configuration folder of its own ($work/config)
# and waits for its main window, whose id goes to $window.
pairpad_start() {
  local program=$1
  shift
  [ -x "$program" ] || fail "no program at $program"
  mkdir -p "$work/config"
  XDG_CONFIG_HOME="$work/config" XDG_STATE_HOME="${XDG_STATE_HOME:-$work/state}" QT_QPA_PLATFORM=xcb \
    "$program" "$@" >>"$work/pairpad.log" 2>&1 &
  app_pid=$!
  wait_for "the main window" has_window "Pairpad 1.0"
  window=$(window_named "Pairpad 1.0")
  wait_focus "$window" "the main window"
  sleep 0.3  # drawn and ready for keys
}

# True when the keyboard is in this window.
window_has_focus() { [ "$(focused_window)" = "$1" ]; }

# Waits for the program to end and fails unless it ended with status 0.
# --not-ours: another program started it (a launcher), so its status is
# that program's to see; only the end is waited for.
pairpad_wait_end() {
  wait_for "pairpad to end" app_ended
  local status=0
  [ "${1:-}" = --not-ours ] || wait "$app_pid" || status=$?
  app_pid=
  [ "$status" -eq 0 ] || fail "pairpad ended with status $status"
}

# Keys and text as a person types them.
keys() { xdotool key --delay 60 "$@"; }
type_text() { xdotool type --delay 30 "$1"; }

# Clicks at a point of the window (window coordinates).
click_at() {
  xdotool mousemove --window "$1" "$2" "$3" click "${4:-1}"
}

# Waits for the window to hold the keyboard. The window manager gives it;
# without one the test gives it, as a window manager would.
wait_focus() {
  local id=$1 what=$2
  if [ -z "$wm_pid" ]; then
    timeout "$patience" xdotool windowfocus --sync "$id" || fail "could not give the keyboard to $what"
  fi
  wait_for "$what to have the keyboard" window_has_focus "$id"
}

# Waits for a window with this title to appear and to hold the keyboard.
wait_window() {
  local title=$1
  wait_for "the window \"$title\"" has_window "$title"
  wait_focus "$(window_named "$title")" "the window \"$title\""
  sleep 0.3
}

# Waits for the window with this title to close and the keyboard to be back
# in the main window.
wait_closed() {
  local title=$1
  wait_for "the window \"$title\" to close" no_window "$title"
  wait_focus "$window" "the main window"
}

# Chooses a file in the file dialog with this title by typing its path.
answer_file_dialog() {
  local title=$1 path=$2
  wait_window "$title"
  type_text "$path"
  keys Return
  wait_closed "$title"
}

# Waits for the file to hold exactly these bytes (a printf format).
expect_bytes() {
  local file=$1 format=$2 what=$3
  printf "$format" >"$work/expected"
  local deadline=$((SECONDS + patience))
  until cmp -s "$work/expected" "$file"; do
    if [ $SECONDS -ge $deadline ]; then
      fail "$what: $file holds
$(od -c "$file" 2>&1 || true)
expected
$(od -c "$work/expected")"
    fi
    sleep 0.1
  done
}

# ---- Reading the screen -------------------------------------------------------

# Saves what the window shows now as a PNG file (window coordinates).
screenshot() {
  sleep 0.3  # let the last key's repaint reach the screen
  import -window "$1" "$2" || fail "no screenshot of window $1"
}

# Waits until the window looks other than in the screenshot: what was typed
# has taken effect.
wait_changed() {
  local id=$1 before=$2
  wait_for "window $id to change" window_differs "$id" "$before"
}
window_differs() {
  import -window "$1" "$work/now.png" 2>/dev/null &&
    ! cmp -s <(convert "$2" rgb:-) <(convert "$work/now.png" rgb:-)
}

# Keeps a screenshot among the artifacts, for a person to look at.
keep_screenshot() { cp "$1" "$artifacts/$e2e_name-$2.png"; }

# Width and height of the window: "W H".
window_size() {
  xdotool getwindowgeometry --shell "$1" | awk -F= '/^WIDTH/{w=$2} /^HEIGHT/{h=$2} END{print w, h}'
}

# The colour at x,y of a PNG file, as rrggbb.
pixel() {
  convert "$1" -crop "1x1+$2+$3" +repage -depth 8 -format '%[hex:u.p{0,0}]' info: | cut -c1-6 | tr 'A-F' 'a-f'
}

# The colours of the row y from x for width pixels, one rrggbb a line.
pixel_row() {
  convert "$1" -crop "$4x1+$2+$3" +repage -depth 8 txt:- | sed -n 's/.*#\([0-9A-Fa-f]\{6\}\).*/\1/p' | tr 'A-F' 'a-f'
}

# Columns (from 0, relative to x) of the area x,y,w,h that hold a pixel darker
# than the threshold (0-255 grey), one a line: where something is drawn.
dark_columns() {
  local file=$1 x=$2 y=$3 w=$4 h=$5 threshold=${6:-128}
  convert "$file" -crop "${w}x${h}+$x+$y" +repage -colorspace Gray -depth 8 txt:- |
    awk -F'[,: ]+' -v t="$threshold" 'NR > 1 { split($0, a, "gray\\("); g = a[2] + 0; if (g < t) seen[$1] = 1 }
      END { for (c in seen) print c }' | sort -n
}

# True when the area x,y,w,h of a PNG file is all one colour: nothing drawn.
uniform() {
  [ "$(convert "$1" -crop "${4}x${5}+$2+$3" +repage -format '%k' info:)" -eq 1 ]
}

# For each row of the area x,y,w,h that holds pixels darker than the
# threshold: "y first last longest_start longest_end" (relative to the area),
# the dark pixels' extent and the longest unbroken dark run, e.g. a line
# drawn through text.
dark_rows() {
  local file=$1 x=$2 y=$3 w=$4 h=$5 threshold=${6:-128}
  convert "$file" -crop "${w}x${h}+$x+$y" +repage -colorspace Gray -depth 8 txt:- |
    awk -F'[,: ]+' -v t="$threshold" 'NR > 1 { split($0, a, "gray\\("); dark[$2, $1] = (a[2] + 0 < t); rows[$2] = 1; if ($1 + 1 > width) width = $1 + 1 }
      END { for (r in rows) { first = -1; run = 0; best = 0; bs = -1; be = -1
              for (c = 0; c < width; c++) {
                if (dark[r, c]) { if (first < 0) first = c; last = c; run++; if (run > best) { best = run; be = c; bs = c - run + 1 } }
                else run = 0 }
              if (first >= 0) print r, first, last, bs, be } }' | sort -n
}

# Where a word stands in the area x,y,w,h, read by OCR: "x y w h" in the
# file's coordinates, or nothing.
ocr_find() {
  local file=$1 x=$2 y=$3 w=$4 h=$5 word=$6
  convert "$file" -crop "${w}x${h}+$x+$y" +repage -colorspace Gray -resize 400% "$work/ocr.png"
  tesseract "$work/ocr.png" - --psm 6 tsv 2>/dev/null |
    awk -F'\t' -v word="$word" -v x="$x" -v y="$y" '$12 == word { printf "%d %d %d %d\n", x + $7 / 4, y + $8 / 4, $9 / 4, $10 / 4; exit }'
}

# The text in the area x,y,w,h of a PNG file, read by OCR: the crop is
# enlarged first, as tesseract reads small screen fonts badly.
ocr() {
  local file=$1 x=$2 y=$3 w=$4 h=$5
  convert "$file" -crop "${w}x${h}+$x+$y" +repage -colorspace Gray -resize 400% "$work/ocr.png"
  tesseract "$work/ocr.png" - --psm 7 2>/dev/null | tr -s ' \n' ' ' | sed 's/^ //; s/ $//'
}

#!/usr/bin/env bash
# The panes' rows on the screen as QTextLayout draws the same text with the
# same font, colours, tab stops, margin and width: a corpus of scripts in the
# two panes, wrapped and unwrapped; the caret and the selection where clicks
# put them in a line of mixed directions; the full stop of a line right to
# left at its left end; the middle of a 20 MB line.
# screen_reference (screen_reference.cpp) draws the reference and compares.
# Usage: desktop_rows.sh PAIRPAD SCREEN_REFERENCE ARTIFACT_DIR
source "$(dirname "$0")/lib.sh"
[ $# -eq 3 ] || { echo "usage: $0 PAIRPAD SCREEN_REFERENCE ARTIFACT_DIR" >&2; exit 2; }
pairpad=$(readlink -f "$1")
reference=$(readlink -f "$2")
e2e_begin "$3" desktop_rows

desktop_start
# The reference on the same X server, so that it resolves fonts and colours
# as the program does.
mkdir -m 700 "$work/runtime"
ref() { XDG_RUNTIME_DIR="$work/runtime" QT_QPA_PLATFORM=xcb "$reference" "$@"; }
ref corpus "$work" >/dev/null
pairpad_start "$pairpad" "$work/left.txt" "$work/right.txt"
# Narrower than at start, so that most lines wrap and the unwrapped ones run
# past the panes' edges.
xdotool windowsize --sync "$window" 560 "$(window_size "$window" | cut -d' ' -f2)"
read -r width height < <(window_size "$window")
status_top=$((height - 19))
# A point of each pane's text area below the text and above a horizontal bar.
below_y=$((status_top - 40))
left_x=$((width / 4))
right_x=$((width * 3 / 4))
# The caret to the empty line after the text, out of the rows compared.
keys ctrl+End

# Fails, keeping the screenshot and the reference, unless the reference
# agrees with the screen.
expect_reference() {
  local what=$1 shot=$2 name=$3
  shift 3
  local answer
  if ! answer=$(ref "$@" 2>&1); then
    keep_screenshot "$shot" "$name"
    local picture
    for picture in "$work/$name-reference"*.png; do
      [ -e "$picture" ] && cp "$picture" "$artifacts/$e2e_name-${picture##*/}"
    done
    fail "$what:
$answer
the screen: $artifacts/$e2e_name-$name.png, QTextLayout's drawing: $artifacts/$e2e_name-$name-reference.png
(-lineN.png: that line on the screen, by QTextLayout, and the ink of each the other lacks)"
  fi
  echo "$e2e_name: $what: ${answer//$'\n'/; }"
}

# Both panes' text areas, found on a screenshot while the text starts at the
# margin, and their rows held against the reference's.
# Usage: expect_panes NAME wrap|nowrap LEFT_TEXT [RIGHT_TEXT]
expect_panes() {
  local name=$1 wrap=$2 left_text=$3 right_text=${4:-}
  screenshot "$window" "$work/$name.png"
  left_area=$(ref viewport "$work/$name.png" $left_x $below_y)
  right_area=$(ref viewport "$work/$name.png" $right_x $below_y)
  expect_reference "the left pane, $name" "$work/$name.png" "$name-left" \
    text "$work/$name.png" "$left_area" "$left_text" $wrap "$work/$name-left-reference.png"
  [ -z "$right_text" ] || expect_reference "the right pane, $name" "$work/$name.png" "$name-right" \
    text "$work/$name.png" "$right_area" "$right_text" $wrap "$work/$name-right-reference.png"
}
# Opens a file in the left pane, its caret out of the rows compared.
open_left() {
  keys alt+l l
  answer_file_dialog "Open left file" "$1"
  keys ctrl+End
}

# Word Wrap on, as at start; then lines that break a pixel otherwise at
# a width a pixel off.
expect_panes wrap wrap "$work/left.txt" "$work/right.txt"
ref probes "$left_area" "$work/probes.txt" >/dev/null
open_left "$work/probes.txt"
expect_panes probes wrap "$work/probes.txt"
open_left "$work/left.txt"
# Word Wrap off.
screenshot "$window" "$work/before-nowrap.png"
keys ctrl+w
wait_changed "$window" "$work/before-nowrap.png"
expect_panes nowrap nowrap "$work/left.txt" "$work/right.txt"
# Where a pane's text area begins: "x y" of its AREA (WxH+X+Y).
area_origin() { echo "$1" | tr 'x+' '  ' | awk '{ print $3, $4 }'; }

# The first line of the right pane mixes directions: a click in its Hebrew
# puts the caret where QTextLayout's nearest caret is; the caret blinks, so
# two screenshots that differ show its column.
read -r area_x area_y < <(area_origin "$right_area")
click_x=$((area_x + 90))
click_at "$window" $click_x $((area_y + 6))
screenshot "$window" "$work/caret-a.png"
wait_changed "$window" "$work/caret-a.png"
cp "$work/now.png" "$work/caret-b.png"
expect_reference "the caret after a click" "$work/caret-a.png" caret \
  caret "$work/caret-a.png" "$work/caret-b.png" "$right_area" "$work/right.txt" 0 $click_x
# A shift click further on selects from there: the selection's colour in the
# columns QTextLayout gives those bytes, which may lie apart.
to_x=$((area_x + 190))
xdotool mousemove --window "$window" $to_x $((area_y + 6)) keydown shift click 1 keyup shift
screenshot "$window" "$work/selection.png"
expect_reference "the selection after a shift click" "$work/selection.png" selection \
  selection "$work/selection.png" "$right_area" "$work/right.txt" 0 $click_x $to_x "$work/selection-reference.png"

# A line all Hebrew is right to left: its full stop is drawn at its left end.
printf '\xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d \xd7\xa2\xd7\x95\xd7\x9c\xd7\x9d.\n' >"$work/hebrew.txt"
open_left "$work/hebrew.txt"
screenshot "$window" "$work/hebrew.png"
expect_reference "the full stop of a Hebrew line" "$work/hebrew.png" hebrew stopleft "$work/hebrew.png" "$left_area"

# A 20 MB line of numbered words in the left pane, its horizontal bar dragged
# to the middle: the words read there are drawn as QTextLayout draws them.
long="$work/long.txt"
ref longline "$long" >/dev/null
keys alt+l l
answer_file_dialog "Open left file" "$long"
sleep 2  # measured in idle time, so that the bar spans the whole line
read -r area_x area_y < <(area_origin "$left_area")
area_w=${left_area%%x*}
bar_y=$((status_top - 8))
screenshot "$window" "$work/long-start.png"
# The bar's thumb stands after its arrow button at the left end.
xdotool mousemove --window "$window" $((area_x + 22)) $bar_y mousedown 1 \
  mousemove --window "$window" $((area_x + area_w / 3)) $bar_y \
  mousemove --window "$window" $((area_x + area_w / 2)) $bar_y mouseup 1
wait_changed "$window" "$work/long-start.png"
screenshot "$window" "$work/long.png"
read_words=$(ocr "$work/long.png" $area_x $area_y $area_w 14)
numbers=$(grep -o 'w[0-9]\{7\}' <<<"$read_words" | tr -d w || true)
[ -n "$numbers" ] || fail "no numbered word read in the long line: $(keep_screenshot "$work/long.png" long; echo "$artifacts/$e2e_name-long.png")"
# The words read follow each other, and lie in the middle fifth of the line.
# A word OCR misreads (small Noto digits) still counts as one between them.
words=$(((20 << 20) / 9))
set -- $numbers
middle=$((10#$1))
previous=
between=0
for word in $read_words; do
  if [[ $word =~ ^w([0-9]{7})$ ]]; then
    number=${BASH_REMATCH[1]}
    [ -z "$previous" ] || [ $((10#$number)) -eq $((10#$previous + 1 + between)) ] ||
      fail "the long line shows the words $read_words: $(keep_screenshot "$work/long.png" long; echo "$artifacts/$e2e_name-long.png")"
    previous=$number
    between=0
  elif [ -n "$previous" ]; then
    between=$((between + 1))
  fi
done
[ $middle -gt $((words * 2 / 5)) ] && [ $middle -lt $((words * 3 / 5)) ] ||
  fail "the bar dragged to the middle shows word $middle of $words: $(keep_screenshot "$work/long.png" long; echo "$artifacts/$e2e_name-long.png")"
expect_reference "the middle of the long line" "$work/long.png" long \
  long "$work/long.png" "$left_area" "$work/long-reference.png" $numbers

echo "$e2e_name: passed"

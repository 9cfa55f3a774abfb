#!/usr/bin/env bash
# The window's size and place on a desktop with a window manager: the
# design bounds where they fit, wholly inside the screen at scale factors
# where they do not, and a smallest size at which both toolbars show all
# their buttons, read back from the screen.
# Usage: desktop_sizes.sh PAIRPAD ARTIFACT_DIR
source "$(dirname "$0")/lib.sh"
[ $# -eq 2 ] || { echo "usage: $0 PAIRPAD ARTIFACT_DIR" >&2; exit 2; }
pairpad=$(readlink -f "$1")
e2e_begin "$2" desktop_sizes
need_tools xwininfo

desktop_start

# The window with its frame on the screen: "left top right bottom", right
# and bottom the first pixel past it.
frame_area() {
  local x y w h left right top bottom
  read -r x y w h < <(xwininfo -id "$1" |
    awk '/Absolute upper-left X/{x=$4} /Absolute upper-left Y/{y=$4} /Width:/{w=$2} /Height:/{h=$2} END{print x, y, w, h}')
  read -r left right top bottom < <(xprop -id "$1" _NET_FRAME_EXTENTS | sed 's/.*= //; s/,//g')
  echo $((x - left)) $((y - top)) $((x + w + right)) $((y + h + bottom))
}
close_window() {
  keys alt+F4  # the window manager closes it; nothing is modified
  pairpad_wait_end
}

# At scale 1 the design place and size; at 1.5 and 2 the design does not
# fit the 1280x1024 screen, and the window is fitted into it.
for scale in 1 1.5 2; do
  QT_SCALE_FACTOR=$scale pairpad_start "$pairpad"
  read -r left top right bottom < <(frame_area "$window")
  read -r width height < <(window_size "$window")
  if [ "$scale" = 1 ]; then
    [ "$left $top $width" = "119 107 826" ] && [ "$height" -gt 563 ] ||
      fail "at scale 1 the window is ${width}x$height at $left,$top, not 826 wide with a client 563 high at 119,107"
  else
    [ "$left" -ge 0 ] && [ "$top" -ge 0 ] && [ "$right" -le 1280 ] && [ "$bottom" -le 1024 ] || {
      screenshot root "$work/screen.png"
      keep_screenshot "$work/screen.png" "scale-$scale"
      fail "at scale $scale the window with its frame reaches from $left,$top to $right,$bottom, off the 1280x1024 screen"
    }
  fi
  close_window
done

# The smallest window: made 200x150, it stays larger, and every toolbar
# button shows whole, as at the design size, where its toolbar puts it.
# The right toolbar starts where the left pane ends (the client width less
# half the outer width), also once the synchronising bar has narrowed the
# left pane and the left toolbar has followed it.
pairpad_start "$pairpad"
xdotool mousemove 1270 1010  # no button under the pointer
read -r width height < <(window_size "$window")
toolbar_top=$((height - 563 + 2))  # under the menu bar, as the client is 563 high
design_right_toolbar=$((width - (width + 8) / 2))
screenshot "$window" "$work/design.png"
buttons() { convert "$1" -crop "108x34+$2+$toolbar_top" +repage rgb:-; }
size_is_not() { [ "$(window_size "$window")" != "$1" ]; }
# Asks for a size as a user's drag of the frame does, and waits for the
# window to take whatever size it takes.
resize_to() {
  local before
  before=$(window_size "$window")
  xdotool windowsize "$window" "$1" "$2"
  wait_for "the window to be resized from $before" size_is_not "$before"
  sleep 0.5
}
expect_buttons() {
  local what=$1 bar=$2 width height
  read -r width height < <(window_size "$window")
  [ "$width" -gt 200 ] && [ "$height" -gt 150 ] || fail "$what: the window was made ${width}x$height"
  screenshot "$window" "$work/small.png"
  keep_screenshot "$work/small.png" "$3"
  local right_toolbar=$((width - (width + 8) / 2 - bar))
  cmp -s <(buttons "$work/design.png" 0) <(buttons "$work/small.png" 0) ||
    fail "$what: the left toolbar's buttons do not show whole at ${width}x$height: $artifacts/desktop_sizes-$3.png"
  cmp -s <(buttons "$work/design.png" "$design_right_toolbar") <(buttons "$work/small.png" "$right_toolbar") ||
    fail "$what: the right toolbar's buttons do not show whole at x = $right_toolbar at ${width}x$height: $artifacts/desktop_sizes-$3.png"
}
resize_to 200 150
expect_buttons "made small" 0 small
keys alt+v s
resize_to 400 300
resize_to 200 150
expect_buttons "made small with the synchronising bar shown" 18 small-synchronized
close_window

echo "$e2e_name: passed"

#!/usr/bin/env bash
# An input method on a desktop with a window manager, as a person who types
# Chinese meets it: ibus with its pinyin engine. Its candidate window stands
# by the caret as the caret goes down the lines and as the window moves, and
# what it commits lands in the text.
# Usage: desktop_input_method.sh PAIRPAD ARTIFACT_DIR
# A session bus of its own, for ibus's daemon and its panel.
if [ -z "${PAIRPAD_E2E_OWN_BUS:-}" ]; then PAIRPAD_E2E_OWN_BUS=1 exec dbus-run-session -- bash "$0" "$@"; fi
source "$(dirname "$0")/lib.sh"
[ $# -eq 2 ] || { echo "usage: $0 PAIRPAD ARTIFACT_DIR" >&2; exit 2; }
pairpad=$(readlink -f "$1")
e2e_begin "$2" desktop_input_method
need_tools ibus ibus-daemon xclip
panel=/usr/libexec/ibus-ui-gtk3
[ -x "$panel" ] || fail "no ibus panel at $panel (scripts/setup installs ibus)"

desktop_start
# ibus writes its bus's address under the configuration folder the program reads.
export XDG_CONFIG_HOME="$work/config" HOME="$work/home"
mkdir -p "$XDG_CONFIG_HOME" "$HOME"
ibus-daemon --replace --panel="$panel" >"$work/ibus.log" 2>&1 &
ibus_pid=$!
trap 'set +e; trap - ERR; kill "$ibus_pid" 2>/dev/null; wait "$ibus_pid" 2>/dev/null; e2e_cleanup' EXIT
ibus_up() { ibus engine >/dev/null 2>&1; }
wait_for "ibus to start" ibus_up
# The engine starts on the first choice of it, which may answer too soon.
pinyin() { ibus engine libpinyin 2>/dev/null; sleep 1; [ "$(ibus engine 2>/dev/null)" = libpinyin ]; }
wait_for "ibus's pinyin engine" pinyin
export QT_IM_MODULE=ibus XMODIFIERS=@im=ibus
pairpad_start "$pairpad"

# The top left corner of a window on the screen, as "x y".
place_of() { xdotool getwindowgeometry "$1" | sed -n 's/^ *Position: \([0-9]*\),\([0-9]*\) .*/\1 \2/p'; }
candidates() {
  local id
  for id in $(xdotool search --onlyvisible --classname ibus-ui-gtk3 2>/dev/null); do place_of "$id"; done | head -n1
}
shown_at() { [ "$(candidates)" = "$1" ]; }
shown_elsewhere() { local at; at=$(candidates); [ -n "$at" ] && [ "$at" != "$1" ]; }
# The candidate window shown for "ni", after its place settled.
candidates_for_ni() {
  local before=$1
  type_text ni
  wait_for "the candidate window away from $before" shown_elsewhere "$before"
  sleep 0.5
  candidates
}

read -r x1 y1 < <(candidates_for_ni none)
keys space  # commits the first candidate
keys Return Return Return
read -r x2 y2 < <(candidates_for_ni "$x1 $y1")
[ $((y2 - y1)) -ge 30 ] && [ $((x2 - x1)) -le 3 ] && [ $((x1 - x2)) -le 3 ] ||
  fail "three lines down the candidates went from $x1,$y1 to $x2,$y2"
keys space BackSpace

# The window moved: the candidates move with the caret.
read -r wx wy < <(place_of "$window")
xdotool windowmove "$window" $((wx + 150)) $((wy + 100))
wait_for "the window to move" test "$(place_of "$window")" != "$wx $wy"
read -r mx my < <(place_of "$window")
read -r x3 y3 < <(candidates_for_ni "$x2 $y2")
want_x=$((x2 + mx - wx)) want_y=$((y2 + my - wy))
[ $((x3 - want_x)) -le 3 ] && [ $((want_x - x3)) -le 3 ] && [ $((y3 - want_y)) -le 3 ] && [ $((want_y - y3)) -le 3 ] ||
  fail "with the window moved by $((mx - wx)),$((my - wy)) the candidates stand at $x3,$y3, not $want_x,$want_y"
keys space

# What was committed is in the pane: copied, it reaches the clipboard.
keys ctrl+a ctrl+c
copied() { [ "$(xclip -o -selection clipboard 2>/dev/null)" = "$(printf '\344\275\240\n\n\n\344\275\240')" ]; }
wait_for "the committed text on the clipboard" copied

# A click while composing: the method commits what it composes where it was,
# as in QPlainTextEdit, and the caret lands where clicked, here past the end
# of the first line (the candidates stood under it, moved with the window).
keys ctrl+End
read -r x4 y4 < <(candidates_for_ni "$x3 $y3")
row_px=$(((y2 - y1) / 3))
xdotool mousemove $((x1 + mx - wx + 100)) $((y1 + my - wy - row_px / 2)) click 1
keys shift+Home ctrl+c
first_line() { [ "$(xclip -o -selection clipboard 2>/dev/null)" = "$(printf '\344\275\240')" ]; }
wait_for "the first line selected from where the click put the caret" first_line
keys ctrl+a ctrl+c
committed_there() {
  xclip -o -selection clipboard 2>/dev/null | tail -n1 | grep -qx "$(printf '\344\275\240')\(ni\|$(printf '\344\275\240')\)"
}
wait_for "what was composed committed at the end of the last line" committed_there

echo "desktop_input_method: passed"

#!/usr/bin/env bash
# A file that another program changes while it is open, on a desktop with a
# window manager: a shell rewrites it (by a rename, as sed -i does, and in
# place); a notice in the pane says so while typing goes on; Reload reads it
# again where the pane was; Keep keeps the text, and the save after keeps the
# other version as NAME~ and says so. What the pane shows is read by OCR, what
# it holds through the clipboard, and the files byte by byte.
# Usage: desktop_changed_file.sh PAIRPAD ARTIFACT_DIR
source "$(dirname "$0")/lib.sh"
[ $# -ge 2 ] || { echo "usage: $0 PAIRPAD ARTIFACT_DIR" >&2; exit 2; }
pairpad=$(readlink -f "$1")
e2e_begin "$2" desktop_changed_file
need_tools xclip

desktop_start
export XDG_STATE_HOME="$work/state"
file="$work/watched.txt"

# The left pane's area of the window, where the notice stands at the top.
pane_x=0 pane_y=40 pane_w=400 pane_h=200

# The words in the area x,y,w,h of a screenshot, read by OCR as a block.
words_in() {
  convert "$1" -crop "${4}x${5}+$2+$3" +repage -colorspace Gray -resize 300% "$work/words.png"
  tesseract "$work/words.png" - --psm 6 2>/dev/null | tr -s ' \n' ' '
}
# The notice's text, read from the top of the left pane.
notice_text() {
  screenshot "$window" "$work/shot.png"
  words_in "$work/shot.png" "$pane_x" "$pane_y" "$pane_w" "$pane_h"
}
notice_says() { notice_text | grep -q "$1"; }

# Clicks the notice's button with this caption: the rightmost such word,
# as the notice's text names the buttons too. OCR may read a button's
# caption with a stray mark or in another case ("oK").
press() {
  screenshot "$window" "$work/shot.png"
  convert "$work/shot.png" -crop "${pane_w}x${pane_h}+$pane_x+$pane_y" +repage -colorspace Gray -resize 400% \
    "$work/buttons.png"
  local place
  place=$(tesseract "$work/buttons.png" - --psm 6 tsv 2>/dev/null |
    awk -F'\t' -v word="$1" '{ read = $12; gsub(/[^A-Za-z]/, "", read) }
      toupper(read) == toupper(word) && $7 >= best { best = $7; at = ($7 + $9 / 2) / 4 " " ($8 + $10 / 2) / 4 }
      END { print at }')
  [ -n "$place" ] || { keep_screenshot "$work/shot.png" "no-$1"; fail "no button $1 in the notice"; }
  read -r x y <<<"$place"
  click_at "$window" $((pane_x + ${x%.*})) $((pane_y + ${y%.*}))
}

# The left pane's whole text, through the clipboard.
left_text() {
  keys ctrl+a ctrl+c
  sleep 0.3
  xclip -o -selection clipboard >"$1" 2>/dev/null || : >"$1"
}

for i in $(seq 1 80); do echo "line $i"; done >"$file"
pairpad_start "$pairpad" "$file"
click_at "$window" 200 300
keys ctrl+End
sleep 0.5
notice_says changed && fail "a notice before any change"

# ---- Unmodified: replaced by a rename; Reload keeps the place shown ------------
sed -i 's/line/LINE/' "$file"
wait_for "the notice of the change" notice_says changed
keep_screenshot "$work/shot.png" notice
press Reload
wait_for "the notice to go" eval '! notice_says changed'
screenshot "$window" "$work/reloaded.png"
keep_screenshot "$work/reloaded.png" reloaded
# The last lines stay in view: the place was kept, not the text's top.
words_in "$work/reloaded.png" "$pane_x" 300 "$pane_w" 250 | grep -Eq "LINE 7[0-9]" ||
  fail "after Reload the pane no longer shows the end of the text"
left_text "$work/held"
cmp -s "$work/held" "$file" || fail "after Reload the pane holds
$(head -3 "$work/held")"
click_at "$window" 200 300

# ---- Modified: written in place while typing; Keep, then Save keeps NAME~ ------
keys ctrl+Home
type_text "mine "
sleep 0.3
printf 'other\n' >"$file"
wait_for "the notice of the change" notice_says changed
# The notice takes no keyboard: typing goes on in the pane.
type_text "still "
press Keep
wait_for "the notice to go" eval '! notice_says changed'
click_at "$window" 200 300
keys alt+l s
sed 's/line/LINE/' <<<"$(for i in $(seq 1 80); do echo "line $i"; done)" | sed '1s/^/mine still /' >"$work/expected"
wait_for "the save" cmp -s "$work/expected" "$file"
cmp -s <(printf 'other\n') "$file~" || fail "$file~ holds '$(cat "$file~" 2>&1)'"
wait_for "the notice that the other version is kept" notice_says kept
keep_screenshot "$work/shot.png" kept
# A second save has nothing to keep and says nothing.
press OK
keys ctrl+End
type_text "!"
keys alt+l s
sleep 1
notice_says kept && fail "the second save told of a kept copy again"
cmp -s <(printf 'other\n') "$file~" || fail "the second save replaced $file~"
echo "desktop_changed_file: passed"

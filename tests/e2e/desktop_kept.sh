#!/usr/bin/env bash
# Files kept as they were, on a desktop with a window manager, as a person
# meets them: a shell script edited and closed still runs (its LF line
# breaks stay LF), a file with NUL bytes opened by mistake comes back byte
# for byte, what is copied reaches a terminal with LF line breaks, New leaves
# the pane untitled so that closing never writes over the file that was
# open, every step of the synchronising bar moves both texts, and Word Wrap
# keeps the line at the top of the pane.
# Usage: desktop_kept.sh PAIRPAD ARTIFACT_DIR
source "$(dirname "$0")/lib.sh"
[ $# -eq 2 ] || { echo "usage: $0 PAIRPAD ARTIFACT_DIR" >&2; exit 2; }
pairpad=$(readlink -f "$1")
e2e_begin "$2" desktop_kept
command -v xclip >/dev/null || fail "xclip is not installed (scripts/setup installs it)"

desktop_start

# ---- A script and a binary file, edited and closed --------------------------
script="$work/greet.sh"
printf '#!/bin/sh\necho one\n' >"$script"
chmod 755 "$script"
blob="$work/blob.bin"
printf 'head\000\001\002binary\000tail\nmore\000\377end\n\000' >"$blob"
cp "$blob" "$work/blob.orig"

pairpad_start "$pairpad" "$script" "$blob"
read -r width height < <(window_size "$window")
half=$(((width + 8) / 2))
left_end=$((width - half))
status_top=$((height - 19))
# What follows a NUL is shown too, each control byte as a marked box.
screenshot "$window" "$work/blob.png"
case "$(ocr "$work/blob.png" $((left_end + 5)) 64 $((half - 40)) 16)" in
  *inary*|*tail*) ;;
  *) fail "the right pane does not show the text after the NUL: $(keep_screenshot "$work/blob.png" blob; echo "$artifacts/desktop_kept-blob.png")" ;;
esac
keys ctrl+End
type_text "echo two"
keys Return
# The binary: a key and its undoing leave it modified with its own bytes.
keys ctrl+Tab
type_text "x"
keys BackSpace

# The whole script copied: another program reads LF line breaks.
keys ctrl+Tab ctrl+a ctrl+c
xclip -o -selection clipboard >"$work/copied" 2>/dev/null || fail "xclip could not read the clipboard"
printf '#!/bin/sh\necho one\necho two\n' >"$work/expected-copy"
cmp -s "$work/expected-copy" "$work/copied" || fail "the clipboard holds
$(od -c "$work/copied")"

# Closing the window saves both panes.
keys alt+F4
pairpad_wait_end
expect_bytes "$script" '#!/bin/sh\necho one\necho two\n' "the edited script"
[ "$(sh "$script")" = "one
two" ] || fail "the saved script does not run: $(sh "$script" 2>&1)"
cmp -s "$work/blob.orig" "$blob" || fail "the file with NUL bytes came back as
$(od -c "$blob")
not
$(od -c "$work/blob.orig")"

# ---- New, typed into, and the window closed ---------------------------------
keep="$work/keep.txt"
printf 'kept\n' >"$keep"
pairpad_start "$pairpad" "$keep"
keys alt+l n
type_text "a note"
keys alt+F4
# The note goes through Save As; cancelled, the window stays with the note.
wait_window "Save left file"
keys Escape
wait_closed "Save left file"
expect_bytes "$keep" 'kept\n' "the file open before New"
keys alt+e e
pairpad_wait_end
# Exit keeps the unsaved note for the next start to offer (the recovery
# test follows that through); what follows starts without it.
rm -rf "$work/state"

# ---- The synchronising bar and Word Wrap, read from the screen --------------
lines() {
  local n
  for ((n = 0; n < $1; n++)); do printf 'row%04d %s\n' "$n" "$2"; done
}
lines 3000 "left" >"$work/long-left.txt"
lines 600 "right side, a line long enough to wrap in a pane of this width: the quick brown fox jumps over the lazy dog" >"$work/long-right.txt"
pairpad_start "$pairpad" "$work/long-left.txt" "$work/long-right.txt"
keys alt+v s
sleep 0.5

# The panes' text areas, without their scroll bars, as two crops.
panes_now() {
  screenshot "$window" "$work/panes.png"
  convert "$work/panes.png" -crop "$((left_end - 18 - 30))x300+2+70" +repage rgb:"$work/$1-left"
  convert "$work/panes.png" -crop "$((width - left_end - 30))x300+$((left_end + 2))+70" +repage rgb:"$work/$1-right"
}
# Clicks on the bar's lower arrow, a step of 1, four times: each moves both texts.
panes_now before
for step in 1 2 3 4; do
  click_at "$window" $((left_end - 9)) $((status_top - 25))
  panes_now "step$step"
  for side in left right; do
    previous=before
    [ "$step" -gt 1 ] && previous=step$((step - 1))
    cmp -s "$work/$previous-$side" "$work/step$step-$side" &&
      fail "step $step of the synchronising bar did not move the $side text: $(keep_screenshot "$work/panes.png" "step$step"; echo "$artifacts/desktop_kept-step$step.png")"
  done
done

# The first row of the left pane names its line; Word Wrap on and off keeps it.
top_row() {
  screenshot "$window" "$work/top.png"
  ocr "$work/top.png" 2 64 $((left_end - 60)) 16 | grep -o "row[0-9]\{4\}" | head -n1 || true
}
first=$(top_row)
[ -n "$first" ] || fail "no line number read in the left pane's first row: $(keep_screenshot "$work/top.png" top; echo "$artifacts/desktop_kept-top.png")"
for toggle in 1 2; do
  keys ctrl+w
  sleep 0.5
  now=$(top_row)
  [ "$now" = "$first" ] ||
    fail "after Word Wrap the first row shows ${now:-nothing readable}, not $first: $(keep_screenshot "$work/top.png" "wrap$toggle"; echo "$artifacts/desktop_kept-wrap$toggle.png")"
done
keys alt+e e
pairpad_wait_end

echo "$e2e_name: passed"

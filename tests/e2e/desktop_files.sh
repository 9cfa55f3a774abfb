#!/usr/bin/env bash
# The files of both panes on a desktop with a window manager, as a person
# works with them: the titles the window manager shows, the names in the
# status bar, a typed extension kept through a change of filter, nothing
# carried over from an earlier run, the focus back in the pane after each
# dialog, and Alt+F4 closing the window as its close button does.
# Usage: desktop_files.sh PAIRPAD ARTIFACT_DIR
source "$(dirname "$0")/lib.sh"
[ $# -eq 2 ] || { echo "usage: $0 PAIRPAD ARTIFACT_DIR" >&2; exit 2; }
pairpad=$(readlink -f "$1")
e2e_begin "$2" desktop_files

expect_title() {
  local id=$1 expected=$2 shown
  shown=$(window_title "$id")
  [ "$shown" = "$expected" ] || fail "the window manager shows the title \"$shown\", not \"$expected\""
}

# What an earlier run of the file dialog would have left: another folder
# as the last one visited, and a detailed view.
home="$work/home"
elsewhere="$work/elsewhere"
mkdir -p "$home" "$elsewhere" "$work/config"
cat >"$work/config/QtProject.conf" <<EOF
[FileDialog]
lastVisited=file://$elsewhere
history=file://$elsewhere
viewMode=Detail
EOF
cp "$work/config/QtProject.conf" "$work/earlier.conf"

desktop_start
cd "$home"
pairpad_start "$pairpad"
expect_title "$window" "Pairpad 1.0"
read -r width height < <(window_size "$window")
status_top=$((height - 19))
# The width rule: the right pane and the left status panel are half the
# outer width (the client's and a 4-pixel frame on each side) wide.
half=$(((width + 8) / 2))
left_end=$((width - half))

# Both panes show a vertical scroll bar and no horizontal one, also empty.
screenshot "$window" "$work/start.png"
keep_screenshot "$work/start.png" start
for pane_right in $((left_end - 1)) $((width - 1)); do
  for point in "$((pane_right - 7)) 300" "$((pane_right - 200)) $((status_top - 8))"; do
    set -- $point
    [ "$(pixel "$work/start.png" "$1" "$2")" != ffffff ] && bar=shown || bar=none
    if [ "$2" -eq 300 ]; then want=shown; else want=none; fi
    [ "$bar" = "$want" ] || fail "at $1,$2 a scroll bar is $bar, not $want: $artifacts/desktop_files-start.png"
  done
done

# Open Right... a file whose name looks like markup: the name stands in the
# right half of the status bar, as typed, and nothing in the left half.
right="$work/<b>x.txt"
printf 'right\r\n' >"$right"
keys alt+r o
wait_window "Open right file"
expect_title "$(window_named "Open right file")" "Open right file"
answer_file_dialog "Open right file" "$right"
screenshot "$window" "$work/opened.png"
keep_screenshot "$work/opened.png" opened
first_dark=$(dark_columns "$work/opened.png" 0 $((status_top + 2)) "$width" 15 | head -n1)
[ -n "$first_dark" ] && [ "$first_dark" -ge "$half" ] ||
  fail "the right pane's name is drawn from x = ${first_dark:-nowhere}, not in the right panel from $half"
shown=$(ocr "$work/opened.png" "$half" "$status_top" $((width - half - 20)) 19)
case "$shown" in
  *"<b>x.txt") ;;
  *) fail "the right panel reads \"$shown\", not the name $right" ;;
esac

# Typed into the left pane, with Ctrl+Tab from the right pane, where Open
# Right... left the keyboard; Save Left as... with a bare name and the filter
# changed to Source: the file goes to the folder the program started in,
# under the name as typed.
keys ctrl+Tab
type_text "notes"
keys alt+l a
wait_window "Save left file"
dialog=$(window_named "Save left file")
expect_title "$dialog" "Save left file"
type_text "notes.c"
keys Tab Down
screenshot "$dialog" "$work/save.png"
keep_screenshot "$work/save.png" save
read -r dialog_width dialog_height < <(window_size "$dialog")
filter=$(ocr "$work/save.png" 100 $((dialog_height - 28)) $((dialog_width - 220)) 24)
[ "$filter" = Source ] || fail "the filter reads \"$filter\", not \"Source\""
keys shift+Tab Return
wait_for "the dialog to close" no_window "Save left file"
wait_for "the main window to have the keyboard again" window_has_focus "$window"
expect_bytes "$home/notes.c" 'notes' "Save Left as... notes.c"
[ ! -e "$home/notes.pas" ] && [ ! -e "$elsewhere/notes.c" ] && [ ! -e "$elsewhere/notes.pas" ] ||
  fail "the file was saved under another name or folder: $(ls "$home" "$elsewhere")"

# The font dialog's title; Esc gives the keyboard back to the pane.
keys ctrl+f
wait_window Font
expect_title "$(window_named Font)" Font
keys Escape
wait_for "the font dialog to close" no_window Font
wait_for "the main window to have the keyboard again" window_has_focus "$window"

# The question before Open on a modified pane; Cancel ends the command.
type_text "!"
keys alt+l l
wait_window "Attention!"
expect_title "$(window_named "Attention!")" "Attention!"
keys Escape
wait_for "the question to close" no_window "Attention!"
wait_for "the main window to have the keyboard again" window_has_focus "$window"

# The window manager takes Alt+F4 and asks the window to close: the modified
# left pane is saved to its file, as with the close button.
type_text "?"
keys alt+F4
pairpad_wait_end
expect_bytes "$home/notes.c" 'notes!?' "closing with Alt+F4 under a window manager"

# Nothing written for the next run, and nothing read from the earlier one.
cmp -s "$work/earlier.conf" "$work/config/QtProject.conf" || fail "the dialog settings were rewritten:
$(cat "$work/config/QtProject.conf")"
[ "$(find "$work/config" -mindepth 1 | wc -l)" -eq 1 ] || fail "files left for the next run: $(find "$work/config")"

echo "$e2e_name: passed"
